/*
 * Judges a job's file names as text alone, without touching the file system. A failure goes
 * through refuse with the option's key, a kind and the offending values. The checked_ functions
 * hand the name back unchanged, so a caller can check and store it in one expression.
 */
#include "grating/spiral/detail/job_checks.hpp"

#include "grating/json_text.hpp"
#include "grating/output/sidecar.hpp"
#include "grating/spiral/refusal.hpp"

#include <algorithm>

namespace kestravel {

// stimulus.output must hold a name, even for one frame: it is dereferenced before the early
// return.
void check_frame_names(const StimulusJob& stimulus, ImageFormat image) {
    const std::string& file = *stimulus.output;
    if (stimulus.frames == 1 || image == ImageFormat::Npy) return;
    // A run of # in a directory would put each frame in a directory of its own.
    if (!has_frame_number(file) && file.find('#') != std::string::npos)
        refuse("output", RefusalKind::Malformed,
               "with {frames}, the run of # for the frame number must be in the file's name, not "
               "in a directory (" +
                   file + ")",
               {file});
    // Only names with no # at all get this far: "run_##/drift.png" was refused above as malformed,
    // "drift.png" is refused here.
    if (!has_frame_number(file))
        refuse("output", RefusalKind::Conflict,
               "with {frames}, the output name needs a run of # for the frame number "
               "(drift_###.png), or a .npy file",
               {file});
    // Which run would number the frames is a guess the name must not leave open.
    if (frame_number_runs(file) > 1)
        refuse("output", RefusalKind::Malformed,
               "with {frames}, the output name needs one run of # for the frame number, not " +
                   std::to_string(frame_number_runs(file)) + " (" + file + ")",
               {file});
}

std::string checked_sf_map_name(const std::string& name) {
    if (image_format_of(name) != ImageFormat::Npy)
        refuse("sf-map", RefusalKind::Malformed,
               "{sf-map} must name a .npy file, not '" + name + "'", {name});
    return name;
}

std::string checked_mask_name(const std::string& name, const std::vector<std::string>& pictures,
                              const std::string& sf_map) {
    if (image_format_of(name) != ImageFormat::Npy)
        refuse("mask", RefusalKind::Malformed, "{mask} must name a .npy file, not '" + name + "'",
               {name});
    // The comparison is of exact strings, so another spelling of the same path passes here.
    if (name == sf_map || std::find(pictures.begin(), pictures.end(), name) != pictures.end())
        refuse("mask", RefusalKind::Conflict,
               "{mask} '" + name + "' is one of the job's own files: name a file of its own",
               {name});
    return name;
}

void check_recorded_name(const char* key, const std::string& name) {
    // The limit applies to the name as escaped in JSON, less the two enclosing quotes. Two letters
    // around one control character count 1 + 6 + 1 = 8 bytes, not 3.
    if (json_string(name).size() - 2 > max_record_name)
        refuse(key, RefusalKind::OutOfRange,
               "{" + std::string(key) +
                   "} is too long for its record: a record holds file names "
                   "of at most " +
                   std::to_string(max_record_name) + " bytes (a control character takes 6)",
               {name});
}

} // namespace kestravel
