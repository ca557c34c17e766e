#pragma once
// Running the built kestravel-render in a scratch directory and collecting what it did.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestravel::render_test {

// The renderer's arguments for its spiral command: "spiral" and then `args`.
inline std::vector<std::string> spiral(std::vector<std::string> args) {
    args.insert(args.begin(), "spiral");
    return args;
}

struct RunResult {
    int status = -1; // exit status; -1 when it did not exit normally
    int signal = 0;  // the signal that ended it, if one did
    std::string out; // standard output
    std::string err; // standard error
};

// What a run may be confined to, as a shell's `ulimit` or a user without root's rights would.
struct Confinement {
    // Run as the unprivileged user "nobody" when the tests run as root (root may write any file);
    // otherwise as the user running the tests.
    bool unprivileged = false;
    std::optional<std::uint64_t> file_size_limit; // bytes: RLIMIT_FSIZE, `ulimit -f`
    std::optional<std::uint64_t> memory_limit;    // bytes: RLIMIT_AS, `ulimit -v`
};

// The renderer running with pipes on standard input and output, for talking to it line by line.
class LiveRenderer {
  public:
    LiveRenderer(const std::vector<std::string>& args, const std::filesystem::path& cwd);
    ~LiveRenderer();
    LiveRenderer(const LiveRenderer&) = delete;
    LiveRenderer& operator=(const LiveRenderer&) = delete;

    void send(const std::string& text);
    // The next line of its output, without the newline; nothing if none came within the time.
    std::optional<std::string> read_line(int timeout_ms);
    // Ends its input and waits for it; the exit status, -1 when it did not exit normally.
    int finish();
    // After finish(): the signal that ended it, 0 when none did.
    int ended_by() const { return ended_by_; }
    // Sends it a signal.
    void signal(int number) const;
    // Closes the reading end of its standard output, as a consumer that went away.
    void close_output();

  private:
    int pid_ = -1;
    int in_ = -1;  // its standard input
    int out_ = -1; // its standard output
    std::string pending_;
    int ended_by_ = 0;
};

// A fresh directory for one test, removed afterwards. The renderer runs with `work` as its
// current directory, which holds nothing but what the renderer writes (and what a test puts
// there); its captured streams live beside it.
class Scratch {
  public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::filesystem::path& work() const { return work_; }

    // Runs the renderer with these arguments; standard input is `input`, or empty.
    RunResult run(const std::vector<std::string>& args,
                  const std::optional<std::string>& input = std::nullopt) const;

    // Runs it confined; standard input is empty. With `unprivileged`, the work directory is opened
    // to every user first.
    RunResult run_confined(const std::vector<std::string>& args,
                           const Confinement& confinement) const;

    // Runs it with standard input read from `input` (a file, a directory, a device).
    RunResult run_reading(const std::vector<std::string>& args,
                          const std::filesystem::path& input) const;

    // Runs it with standard output written to `output` (a device say); `out` stays empty.
    RunResult run_writing(const std::vector<std::string>& args,
                          const std::filesystem::path& output) const;

    // Runs it with standard output on a pipe; `out` holds all that came through it.
    RunResult run_piped(const std::vector<std::string>& args) const;

    // Runs it with standard error on a pseudo-terminal, as at an interactive shell; `err` holds
    // what arrived there.
    RunResult run_at_terminal(const std::vector<std::string>& args) const;

    // The names in the work directory, sorted.
    std::vector<std::string> work_files() const;

  private:
    // Where standard output goes: a file read back into `out`, a file the test gave (not read
    // back), or a pipe read to its end into `out`.
    enum class Output { Captured, Given, Pipe };

    // Every run but the one at a terminal: the renderer with standard input read from `input`,
    // standard error captured, and standard output as `output` says (`output_path` for a file).
    RunResult run_with(const std::vector<std::string>& args, const std::filesystem::path& input,
                       Output output, const std::filesystem::path& output_path) const;

    std::filesystem::path root_;
    std::filesystem::path work_;
};

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);
std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text);

} // namespace kestravel::render_test
