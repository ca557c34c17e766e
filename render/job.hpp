#pragma once
// One job: a draw command on a set of field texts, where its picture goes, and the line of
// standard output it gives.

#include "grating/classic/commands.hpp"
#include "grating/classic/sample.hpp"
#include "grating/output/output_file.hpp" // full_path

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestravel::render {

enum class DrawKind { KBased, PhiBased, PBased };

// The names of the draw commands and spiral types, as the command line and batch lines spell them.
inline constexpr std::string_view draw_kind_names[] = {"k", "phi", "p"};
inline constexpr std::string_view spiral_type_names[] = {"bernoulli", "archimedes"};

// "k", "phi" or "p"; nothing for any other text.
std::optional<DrawKind> draw_kind_named(std::string_view name);

// "bernoulli" (the logarithmic spiral) or "archimedes"; nothing for any other text.
std::optional<SpiralType> spiral_type_named(std::string_view name);

struct Job {
    DrawKind draw = DrawKind::KBased;
    Fields fields;                     // the five field texts and the spiral type
    std::optional<std::string> output; // BMP file, relative to the current directory; none: no file
};

struct JobResult {
    Fields fields;                    // as the draw left them, partial writes included
    std::optional<std::string> error; // the failure's message, when the job failed
};

// Draws on a picture of its own, then writes the file when the draw completed, calling
// before_write (when given) just before the file is opened. Never throws: any failure, of the
// draw, the file or anything else, is the result's error.
// With `stop`, waiting for a pipe's reader ends once the flag is set.
JobResult run_job(const Job& job, const std::function<void()>& before_write = {},
                  const std::atomic<int>* stop = nullptr);

// What an output path finally names, for telling two jobs aimed at the same file apart from
// others: symbolic links followed, the directory resolved. Two paths with the same identity are
// the same file; the file itself need not exist yet.
std::string output_identity(const std::string& path);

// {"n":..,"a":..,"k":..,"phi":..,"p":..} in this key order, then "error" with the error box's
// text (full stop included) when the job failed. Text is written as UTF-8, not as \u escapes;
// bytes that are not UTF-8 (only possible from the command line) become U+FFFD; control
// characters, NUL included, are escaped. Texts keep their full length.
std::string result_line(const JobResult& result);

// {"error":..} for a batch line that gave no job: nothing was drawn, so there are no fields.
std::string line_error_line(std::string_view message);

} // namespace kestravel::render
