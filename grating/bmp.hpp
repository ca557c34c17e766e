#pragma once
// The picture as an uncompressed 24-bit Windows BMP file.

#include "grating/picture.hpp"

#include <cstdint>
#include <vector>

namespace kestravel {

inline constexpr std::size_t bmp_header_size = 54;
inline constexpr std::size_t bmp_file_size =
    bmp_header_size + Picture::bytes_per_row * Picture::height;

// 54-byte header, then the rows bottom row first, blue-green-red, no padding, no colour table,
// resolution fields 0. All multi-byte fields little-endian.
std::vector<std::uint8_t> encode_bmp(const Picture& picture);

} // namespace kestravel
