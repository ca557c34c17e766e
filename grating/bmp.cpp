/*
 * Builds a whole BMP file in one zero-filled buffer of fixed size: the little-endian helpers put
 * header fields at fixed offsets, then the pixels follow, flipped vertically and with red and blue
 * swapped.
 */
#include "grating/bmp.hpp"

namespace kestravel {
namespace {

void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

std::vector<std::uint8_t> encode_bmp(const Picture& picture) {
    constexpr auto image_size = static_cast<std::uint32_t>(bmp_file_size - bmp_header_size);
    std::vector<std::uint8_t> file(bmp_file_size, 0);
    std::uint8_t* h = file.data();
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, static_cast<std::uint32_t>(bmp_file_size));
    put32(h + 10, static_cast<std::uint32_t>(bmp_header_size));
    put32(h + 14, 40);
    put32(h + 18, Picture::width);
    // A positive height tells readers that the bottom row comes first, matching the loop below.
    put32(h + 22, Picture::height);
    put16(h + 26, 1);
    put16(h + 28, 24);
    put32(h + 34, image_size);
    // Compression, resolutions and colour counts stay 0.

    std::uint8_t* out = h + bmp_header_size;
    // BMP rows must fill whole groups of four bytes; without padding, three times the width has to
    // be divisible by four.
    for (int y = Picture::height - 1; y >= 0; --y) {
        const std::uint8_t* in = picture.row(y);
        for (int x = 0; x < Picture::width; ++x, in += 3, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
    return file;
}

} // namespace kestravel
