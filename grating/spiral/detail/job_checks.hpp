#pragma once
// The checks of a job's file names that need no file: made when a writer is made.

#include "grating/output/output_format.hpp"
#include "grating/spiral/parameters.hpp"

#include <string>
#include <vector>

namespace kestravel {

// The output name of a sequence of image files: one run of #, in the file's name, numbers the
// frames. Throws Refused.
void check_frame_names(const StimulusJob& stimulus, ImageFormat image);

// --sf-map's name: a .npy file. Throws Refused.
std::string checked_sf_map_name(const std::string& name);

// --mask: a .npy file that is none of the job's other files by name (a link to one is found when
// the files are opened). Throws Refused.
std::string checked_mask_name(const std::string& name, const std::vector<std::string>& pictures,
                              const std::string& sf_map);

// A name the record holds fits its share of the record's cap (record_text.hpp). Throws Refused.
void check_recorded_name(const char* key, const std::string& name);

} // namespace kestravel
