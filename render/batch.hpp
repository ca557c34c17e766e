#pragma once
// Running a batch of jobs, one JSON line each, from a file or standard input.

#include "render/job.hpp"

#include <ostream>
#include <string>

namespace kestravel::render {

// Runs every job of the batch at `path` ("-": standard input) on all cores, on top of the
// defaults, and writes one line per job to `out` in input order, each as soon as it and all
// before it are done. Returns the exit status: 0 when every job succeeded, 1 when a draw, a file
// or a batch line failed, 2 when the batch cannot be opened.
int run_batch(const std::string& path, const Job& defaults, std::ostream& out);

} // namespace kestravel::render
