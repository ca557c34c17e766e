#pragma once
// One spiral stimulus job of the renderer: the core's writer run for it, its refusals in the
// command line's and the batch's words, and the line of standard output for each image.

#include "grating/spiral/refusal.hpp"
#include "grating/spiral/stimulus_writer.hpp"
#include "render/batch_sets.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestravel::render {

// A refusal as the command line says it ("--aperture EDGE must be at least 0").
std::string command_line_words(const Refusal& refusal);

// A refusal as a batch line says it, with the keys quoted ("\"aperture\" EDGE must be ...").
std::string batch_words(const Refusal& refusal);

struct SpiralResult {
    std::vector<std::string> lines; // one JSON line per image, or one with "error"
    bool ok = true;
};

// Draws and writes the job (see StimulusWriter::write). Never throws. A picture that is only
// background says so in a "warning" key, worded as the command line (or, with `in_batch`, a
// batch line) names parameters. `exists_hint` follows the message of an existing file a replay
// refused to replace: how to replace it after all.
SpiralResult run_spiral(const StimulusWriter& writer, const WriteControl& control = {},
                        bool in_batch = false, std::string_view exists_hint = "");

// A batch line with no output file ("output": null, and no -o): as in the classic batch, its
// line reports the model (k, phi, p, alias_radius, ...) with "output": null, and nothing is drawn.
struct NoFileLine {
    std::string line;
};

// A batch line (see job_from_json) on top of the defaults, made a job that passed every check,
// its line when it has no file, or the reason, naming the line number.
// With `sets`, a line of a set takes the set's centre.
std::variant<std::shared_ptr<const StimulusWriter>, NoFileLine, std::string>
parse_spiral_line(std::string_view text, std::size_t line_number, const StimulusJob& defaults,
                  const BatchSets* sets = nullptr);

} // namespace kestravel::render
