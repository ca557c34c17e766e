#pragma once
// Drawing a stimulus again from the record written beside its files: the job the record
// describes, where its files go, and the values they must hash to.

#include "grating/spiral/parameters.hpp"
#include "grating/spiral/stimulus_writer.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestravel {

struct Replay {
    StimulusJob stimulus; // the recorded job, writing to its new output
    WriteControl control; // the recorded hashes and frame phases; the files it may replace
    int schema = 0;       // the record's form
    // The files the record says it made, beside the record, as a replay without an output
    // writes them.
    std::vector<std::string> own_files;
};

// The job of a record's text. Schema 2 records hold the batch keys; schema 1 (0.1.0) records are
// read from their model names. The files go to `output` when given (with a new record beside
// them), or else where the record says, taken beside the record: the record's own name without
// ".json" (the output name it was written beside), and the record itself is left as it is.
// A record is untrusted: its nesting is measured before it is parsed, every member must have its
// type, and a replay replaces no existing file but the record's own (control.keep_other_files).
// Throws Refused for a record whose parameters are refused, kestravel::Error naming the record
// for one that is not a record.
Replay replay_from_record(std::string_view text, const std::string& record_path,
                          const std::optional<std::string>& output);

// The same from the record's file, of at most max_record_bytes. Throws FileError when it cannot
// be read, kestravel::Error when it is larger.
Replay replay_from_file(const std::string& record_path, const std::optional<std::string>& output);

} // namespace kestravel
