#pragma once
// A record's text, read as the untrusted file it is: no more than a record can hold is read, and
// its nesting is measured before any parser sees it.

#include <cstddef>
#include <string>
#include <string_view>

namespace kestravel {

// The largest record read: one of 100,000 frames (the most a job draws) with file names of 100
// characters takes about 28 MiB.
inline constexpr std::size_t max_record_bytes = std::size_t{32} << 20;

// The deepest nesting a record may have; Kestravel writes 4 levels.
inline constexpr int max_record_depth = 16;

// The most values (numbers, strings, arrays, objects, ...) a record may hold: 100,000 frames of
// 6 each and the rest. Counted before parsing, so that the parsed record fits in little memory.
inline constexpr std::size_t max_record_values = 1'000'000;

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
