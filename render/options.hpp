#pragma once
// The command line.

#include "render/job.hpp"

#include <optional>
#include <string>
#include <variant>

namespace kestravel::render {

struct Options {
    Job job;                          // the one job, or every batch job's defaults
    std::optional<std::string> batch; // the batch file, "-" for standard input
};

// The options, or the exit status to end with at once: 0 after --help or --version, 2 after a
// usage error. Help and version go to standard output, usage errors to standard error.
std::variant<Options, int> parse_options(int argc, const char* const* argv);

} // namespace kestravel::render
