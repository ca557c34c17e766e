#pragma once
// Uncompressed 24-bit Windows BMP files: the window's 500 x 500 picture, and grey images of any
// size written in bands.

#include "grating/classic/picture.hpp"
#include "grating/output/byte_sink.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kestravel {

inline constexpr std::size_t bmp_header_size = 54;
inline constexpr std::size_t bmp_file_size =
    bmp_header_size + Picture::bytes_per_row * Picture::height;

// 54-byte header, then the rows bottom row first, blue-green-red, no padding, no colour table,
// resolution fields 0. All multi-byte fields little-endian.
std::vector<std::uint8_t> encode_bmp(const Picture& picture);

// Bytes of one stored row of a width-pixel 24-bit BMP: 3 per pixel, padded to a multiple of 4.
std::uint64_t bmp_row_stride(std::int32_t width);

// The size of the whole file. Throws kestravel::Error when width or height is below 1 or the
// file would not fit the header's 32-bit size field.
std::uint32_t bmp_file_size_for(std::int32_t width, std::int32_t height);

// A width x height grey image as a 24-bit BMP, with the same header layout as encode_bmp. The
// file stores the bottom row first, so the bands come bottom-up: each band ends just above the
// rows already written (first_row + rows == rows_left()), and holds its rows top-down, one
// 8-bit grey per pixel, as the raster draws them. Only the band in hand is ever held.
class BmpWriter {
  public:
    // Checks the size (see bmp_file_size_for) and writes the header.
    BmpWriter(ByteSink& sink, std::int32_t width, std::int32_t height);

    // Rows 0 .. rows_left() - 1 are still to come; the next band must end at rows_left().
    std::int32_t rows_left() const { return rows_left_; }

    // Writes rows first_row .. first_row + greys.size() / width - 1. Throws kestravel::Error when
    // the band is out of order or not a whole number of rows.
    void write_band(std::int32_t first_row, std::span<const std::uint8_t> greys);

    // Throws kestravel::Error unless every row has been written.
    void finish() const;

  private:
    ByteSink& sink_;
    std::int32_t width_;
    std::int32_t height_;
    std::int32_t rows_left_;
    std::vector<std::uint8_t> band_; // the band as stored: bottom-up, BGR, padded rows
};

} // namespace kestravel
