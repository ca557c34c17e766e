#pragma once
// One job: a draw command on a set of field texts, and where its picture goes.

#include "grating/commands.hpp"
#include "render/names.hpp"

#include <optional>
#include <string>

namespace kestravel::render {

struct Job {
    DrawKind draw = DrawKind::KBased;
    Fields fields;                     // the five field texts and the spiral type
    std::optional<std::string> output; // BMP file, relative to the current directory; none: no file
};

struct JobResult {
    Fields fields;                    // as the draw left them, partial writes included
    std::optional<std::string> error; // the failure's message, when the job failed
};

// Draws on a picture of its own, then writes the file when the draw completed. Never throws for
// a failure of the draw or the file: that is the result's error.
JobResult run_job(const Job& job);

} // namespace kestravel::render
