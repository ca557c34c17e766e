#pragma once
// The line of standard output for each job: a JSON object on one line.

#include "render/job.hpp"

#include <string>
#include <string_view>

namespace kestravel::render {

// {"n":..,"a":..,"k":..,"phi":..,"p":..} in this key order, then "error" with the error box's
// text (full stop included) when the job failed. Text is written as UTF-8, not as \u escapes;
// bytes that are not UTF-8 (only possible from the command line) become U+FFFD.
std::string result_line(const JobResult& result);

// {"error":..} for a batch line that gave no job: nothing was drawn, so there are no fields.
std::string line_error_line(std::string_view message);

} // namespace kestravel::render
