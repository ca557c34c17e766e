#pragma once
// One spiral stimulus job: its options as given, the checks that make a usage error, and the
// drawing of its image or frames into files with the line of standard output for each image.

#include "grating/output/output_format.hpp"
#include "grating/spiral_model.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestravel::render {

struct SpiralJob {
    SpiralParams params;
    std::optional<int> bits; // 8 or 16; none: the format's usual values
    std::int32_t frames = 1;
    std::optional<double> phase_step;  // degrees between frames
    std::optional<std::string> output; // the file, or the frame name pattern
    bool sidecar = true;
};

// The option names, without the dashes, as the command line and batch lines spell them.
inline constexpr std::string_view spiral_option_names[] = {
    "type",        "size",     "center", "n",           "a",         "k",
    "phi",         "p",        "phase",  "mean",        "contrast",  "background",
    "clip",        "aperture", "inner",  "fade-centre", "fade-edge", "max-frequency",
    "supersample", "bits",     "frames", "phase-step",  "output",    "no-sidecar"};

// Sets the option `name` (without dashes) from its text, as on the command line; flags take
// "true"/"false" ("on"/"off" for fade-centre). Throws kestravel::Error
// naming the option when the text is not a valid value, or the name is unknown.
void set_spiral_option(SpiralJob& job, std::string_view name, std::string_view text);

// A job that passed every check: its model of frame 0, its format and its file names.
struct PreparedSpiral {
    SpiralJob job;
    SpiralModel model;
    OutputFormat format;
    std::vector<std::string> files; // one per frame; one for .npy
    std::string sidecar;            // the record's file name (used when job.sidecar)
};

// Every check that needs no file: the output name and format, bits, frames, and the model
// (resolve()). Throws kestravel::Error with a one-line message.
PreparedSpiral prepare_spiral(const SpiralJob& job);

struct SpiralResult {
    std::vector<std::string> lines; // one JSON line per image, or one with "error"
    bool ok = true;
};

// Draws every frame in bands and writes them, then the record; the files are committed together
// only when all of them are complete, so a failure leaves no file and no debris. before_write is
// called (when given) just before the first file is opened. When `stop` is given and becomes
// non-zero (a signal), the job stops between bands and fails, leaving nothing. Never throws.
SpiralResult run_spiral(const PreparedSpiral& prepared,
                        const std::function<void()>& before_write = {},
                        const std::atomic<int>* stop = nullptr);

} // namespace kestravel::render

namespace kestravel::render {

// A batch line: a JSON object whose keys are option names without the dashes, with values as
// JSON numbers, strings (the command line's text) or booleans (for clip, no-sidecar and
// fade-centre), on top of the defaults; it must make a job that passes prepare_spiral(). Anything
// else gives the reason, naming the line number. A line that sets k, phi or p replaces all three
// of the defaults.
std::variant<PreparedSpiral, std::string>
parse_spiral_line(std::string_view text, std::size_t line_number, const SpiralJob& defaults);

} // namespace kestravel::render
