#pragma once
// Reading one line of a batch as a job.

#include "render/job.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace kestravel::render {

// The line must be a JSON object with any of the keys "draw", "type", "n", "a", "k", "phi", "p"
// and "output"; the keys it leaves out keep the defaults. Field texts are JSON strings, taken
// exactly, or integers, taken as their decimal text. "output" is a path or null (no file).
// Anything else gives the reason, naming the line number, in place of a job.
std::variant<Job, std::string> parse_batch_line(std::string_view text, std::size_t line_number,
                                                const Job& defaults);

} // namespace kestravel::render
