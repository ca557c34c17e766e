#pragma once
// A batch's sets (stimulus_set.hpp), gathered from the whole batch file before its first line
// runs: a set's centre depends on lines that come after.

#include "grating/spiral/parameters.hpp"
#include "grating/spiral/stimulus_set.hpp"

#include <string>

namespace kestravel::render {

struct BatchSets {
    StimulusSets sets;
    // Standard input and pipes are read once: their lines cannot join a set.
    bool read_ahead = false;
};

// Reads the batch at `path` once for the lines with a set, each on top of the defaults. Lines
// longer than max_line, and lines that are no job, are passed over (the batch reports them).
BatchSets gather_batch_sets(const std::string& path, const StimulusJob& defaults);

// The job as its set draws it. Throws Refused for a set that mixes sizes or ppd, and for a line
// with a set in a batch that cannot be read ahead.
StimulusJob in_its_set(const BatchSets& sets, StimulusJob stimulus);

} // namespace kestravel::render
