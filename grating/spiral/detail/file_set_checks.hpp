#pragma once
// The checks of a job's set of files made before anything is drawn: no two are one file, they fit
// in the free space, and a replay writes over neither its record nor the user's files.

#include "grating/output/output_format.hpp"
#include "grating/spiral/stimulus_writer.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestravel {

// A size in bytes as a person reads it: "512 KiB", "3.2 GiB".
std::string memory_words(std::size_t bytes);

// Two files of the set that are one file (a link, another spelling) would overwrite each other.
// Throws Error naming both; `current` is set to the second.
void check_distinct_files(const std::vector<std::string>& files, std::string& current);

// Refuses files that cannot fit in the free space of their file system (each new file is complete
// before the one it replaces goes). Files on devices and pipes, and directories that cannot be
// examined, are left to the writing to report. Throws FileError (ENOSPC).
void check_free_space(const std::vector<std::string>& files, const OutputFormat& format,
                      std::int32_t width, std::int32_t height, std::int32_t frames);

// A replay's files: none is the record being replayed, and unless asked otherwise none replaces
// an existing file that is not one of the record's own. Throws Error or WriteFailed; `current`
// names the file at fault.
void check_replay_files(const std::vector<std::string>& files, const WriteControl& control,
                        std::string& current);

} // namespace kestravel
