#pragma once
// --lut FILE: a display's measured luminance per output level, as text. One number a line, or
// CSV "level,luminance" with the levels 0, 1, ... in order, or the luminance each of the red,
// green and blue channels adds, "R,G,B" or "level,R,G,B"; every row of a file has the same form.
// Blank lines and lines starting with '#' are skipped. The file is untrusted: its size is limited
// before it is read, and every fault is a refusal naming the option, the file and the line.

#include <array>
#include <string>
#include <vector>

namespace kestravel {

struct LuminanceFile {
    // One per level, non-decreasing, L(max) > L(0): a grey level's, R + G + B in three columns.
    std::vector<double> luminance;
    // Three columns: each channel's luminance per level, each non-decreasing; else empty.
    std::vector<std::array<double, 3>> channels;
    std::string sha256; // of the file's bytes
};

// The file's table for `levels` levels. Throws Refused (parameter "lut").
LuminanceFile read_luminance_file(const std::string& path, std::size_t levels);

// The largest file read.
inline constexpr std::size_t max_lut_bytes = std::size_t{4} << 20;

} // namespace kestravel
