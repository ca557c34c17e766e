/*
 * Decodes a PNG held in memory, using libpng's row reader, into header fields, a text entry and a
 * flat list of samples. decode_png owns the read position, the result and the row buffer;
 * decode_into drives libpng over them, and libpng calls back into read_from for more bytes. An
 * error raised inside libpng jumps back into decode_into and reaches the caller as an empty
 * optional.
 */
#include "png_decode.hpp"

#include <csetjmp>
#include <cstring>
#include <png.h>

namespace kestravel::test_support {
namespace {

struct Reader {
    std::span<const std::uint8_t> file;
    std::size_t at = 0;
};

void read_from(png_structp png, png_bytep out, std::size_t size) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    // `at` never passes the file's size, so the subtraction cannot wrap. png_error does not
    // return, so the copy below runs only when enough bytes remain.
    if (size > r->file.size() - r->at) png_error(png, "read past the end");
    std::memcpy(out, r->file.data() + r->at, size);
    r->at += size;
}

// Fills `d`; false when libpng gave up on the file. 16-bit samples are big-endian in its rows.
// Nothing with a destructor is created between setjmp and the reads that may jump back to it.
bool decode_into(Reader& reader, DecodedPng& d, std::vector<png_byte>& row) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &reader, read_from);
    png_read_info(png, info);
    d.width = png_get_image_width(png, info);
    d.height = png_get_image_height(png, info);
    d.bits = png_get_bit_depth(png, info);
    d.colour_type = png_get_color_type(png, info);
    d.interlace = png_get_interlace_type(png, info);
    row.resize(png_get_rowbytes(png, info));
    for (std::uint32_t y = 0; y < d.height; ++y) {
        png_read_row(png, row.data(), nullptr);
        // A 16-bit RGB row 4 pixels wide has 24 bytes and gives 12 samples; at 8 bits it has 12
        // bytes and also gives 12.
        const std::size_t samples = row.size() / (d.bits == 16 ? 2 : 1); // W or 3 W
        for (std::size_t x = 0; x < samples; ++x)
            d.values.push_back(d.bits == 16
                                   ? static_cast<std::uint16_t>((row[2 * x] << 8) | row[2 * x + 1])
                                   : row[x]);
    }
    // Reads the chunks after the image data too, so a text chunk placed there is found as well.
    png_read_end(png, info);
    png_textp texts = nullptr;
    const int count = png_get_text(png, info, &texts, nullptr);
    for (int i = 0; i < count; ++i)
        if (std::strcmp(texts[i].key, "Software") == 0) d.software = texts[i].text;
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

} // namespace

std::optional<DecodedPng> decode_png(std::span<const std::uint8_t> file) {
    Reader reader{file};
    DecodedPng d;
    std::vector<png_byte> row;
    if (!decode_into(reader, d, row)) return std::nullopt;
    return d;
}

} // namespace kestravel::test_support
