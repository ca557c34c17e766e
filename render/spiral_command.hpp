#pragma once
// `kestravel-render spiral`: the command line of the spiral stimuli and its run.

#include "render/batch.hpp"
#include "render/spiral_job.hpp"

#include <optional>
#include <ostream>
#include <string>
#include <variant>

namespace kestravel::render {

struct SpiralCommand {
    StimulusJob stimulus;              // the one job, or every batch line's defaults
    std::optional<std::string> batch;  // the batch file, "-" for standard input
    std::optional<std::string> replay; // a record to draw again
    bool force = false;                // a replay may replace files its record did not make
};

// argv[0] is "spiral". The command, or the exit status to end with at once: 0 after --help,
// 2 after a usage error (one line on standard error).
std::variant<SpiralCommand, int> parse_spiral_command(int argc, const char* const* argv);

// Checks the single job (a usage error: its message on standard error, status 2, nothing
// written), or runs the batch; writes the lines to `out`. Returns the exit status.
int run_spiral_command(const SpiralCommand& command, std::ostream& out,
                       const Interruption& interruption);

} // namespace kestravel::render
