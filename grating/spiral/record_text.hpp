#pragma once
// A record's text, read as the untrusted file it is: no more than a record can hold is read, and
// its nesting is measured before any parser sees it.

#include "grating/output/sidecar.hpp"
#include "grating/spiral/parameters.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace kestravel {

// The largest frame entry the writer makes: a clocked, calibrated frame has 10 members ("index",
// "time", "phase", "rotation", "contrast", "file", "sha256", "min", "max", "mean_luminance"), each
// on a line of its own at 6 spaces: 80 bytes of keys, 100 of line breaks, indentation, ": " and
// commas, at most 24 for each of the 8 numbers, 66 for the SHA-256 and 13 for the braces make
// 451, rounded up to 512, and the file name of at most max_record_name bytes.
inline constexpr std::size_t max_frame_entry_bytes = 512 + max_record_name;

// A mask whose wedge turns holds a SHA-256 per frame: 66 bytes, 8 of indentation, a comma and a
// line break, rounded up.
inline constexpr std::size_t max_mask_entry_bytes = 80;

// The largest record read: the most frames a job draws (max_frames), each with its entry and its
// mask's SHA-256, and 1 MiB for the rest (output, params, model, map, calibration), which holds
// a few hundred values and names of at most max_record_name bytes. Rounded up to whole MiB:
// 156 MiB.
inline constexpr std::size_t max_record_bytes =
    ((std::size_t{max_frames} * (max_frame_entry_bytes + max_mask_entry_bytes) + (2 << 20) - 1) >>
     20)
    << 20;

// The deepest nesting a record may have; Kestravel writes 4 levels.
inline constexpr int max_record_depth = 16;

// The most values (numbers, strings, arrays, objects, ...) a record may hold, counted as
// json_shape counts them (an opening bracket or a comma each): a frame entry is its brace, the
// commas between its 10 members and the one after it, 11; a mask's SHA-256 is 1 more; 50,000
// covers the rest. Counted before parsing, so that the parsed record fits in bounded memory.
inline constexpr std::size_t max_record_values = std::size_t{max_frames} * 12 + 50'000;

// The text of the record at `path`, at most max_record_bytes of it. Throws FileError (with the
// system's error number) when it cannot be read or is not a regular file, kestravel::Error when
// it is larger.
std::string read_record_text(const std::string& path);

// What a JSON text would parse into, measured without parsing: the deepest nesting of its
// brackets and about how many values it holds (brackets and commas outside strings, plus one).
// Stops counting once either exceeds its limit.
struct JsonShape {
    int depth = 0;
    std::size_t values = 0;
};
JsonShape json_shape(std::string_view text, int depth_limit, std::size_t value_limit);

} // namespace kestravel
