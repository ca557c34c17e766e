#pragma once
// A batch: JSON Lines from a file or standard input, one job per line, run on all cores with the
// output in input order.

#include "render/job.hpp"
#include "render/ordered_runner.hpp"

#include <atomic>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestravel::render {

// The line must be a JSON object with any of the keys "draw", "type", "n", "a", "k", "phi", "p"
// and "output"; the keys it leaves out keep the defaults. Field texts are JSON strings, taken
// exactly, or integers, taken as their decimal text. "output" is a path or null (no file).
// Anything else gives the reason, naming the line number, in place of a job.
std::variant<Job, std::string> parse_batch_line(std::string_view text, std::size_t line_number,
                                                const Job& defaults);

// A signal's number, set by its handler, and the read end of a pipe the handler writes to, which
// wakes a batch waiting for input.
struct Interruption {
    const std::atomic<int>& signal;
    int wake_fd = -1;
};

// The longest batch line read; a longer one is reported, not stored.
inline constexpr std::size_t max_line = std::size_t{1} << 20;

// A batch line made ready to run: the files it writes (each job aimed at one of them waits for
// the jobs before it that aim at it), and the job itself, which calls before_write just before it
// opens its first file and gives its output lines (several joined by '\n') and whether it
// succeeded. It must not throw.
struct BatchJob {
    std::vector<std::string> outputs;
    std::function<Outcome(const std::function<void()>& before_write)> run;
};

// Makes a job of one batch line (text, line number from 1), or gives the reason there is none,
// naming the line ("line N: ...").
using LineParser =
    std::function<std::variant<BatchJob, std::string>(std::string_view, std::size_t)>;

// Runs the jobs of the batch at `path` as the overload below does, each line made a job by
// `parse`.
int run_batch(const std::string& path, const LineParser& parse, std::ostream& out,
              const Interruption& interruption);

// Runs every job of the batch at `path` ("-": standard input) on all cores, on top of the
// defaults, and writes one line per job to `out` in input order, each as soon as it and all
// before it are done. Jobs aimed at the same file write it in input order. Once a signal is set
// no more jobs start; those under way finish and are reported. Returns the exit status: 0 when
// every job succeeded, 1 when a draw, a file or a batch line failed, the batch could not be
// read or `out` not written, 2 when the batch cannot be opened.
int run_batch(const std::string& path, const Job& defaults, std::ostream& out,
              const Interruption& interruption);

} // namespace kestravel::render
