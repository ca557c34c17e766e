/*
 * Builds 24-bit bottom-up BMP files by two routes that share put_header. encode_bmp returns the
 * colour picture as one buffer, while BmpWriter passes a grey image to a sink band by band. The
 * writer sends its header on construction, then takes bands from the bottom of the image upward,
 * with rows_left_ as the moving boundary, and finish checks that the boundary has reached row 0.
 */
#include "grating/output/bmp.hpp"

#include "grating/error.hpp"
#include "grating/output/image_size.hpp"

#include <array>
#include <string>

namespace kestravel {
namespace {

void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v) {
    // Shifting puts the low byte first whatever the machine's own byte order.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The one header layout of both writers: BITMAPINFOHEADER, 24 bits, no compression, positive
// height (bottom-up), resolutions and colour counts 0.
void put_header(std::uint8_t* h, std::uint32_t width, std::uint32_t height,
                std::uint32_t file_size) {
    // Fields not set here must already be 0, so callers pass a zero-filled buffer.
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, file_size);
    put32(h + 10, static_cast<std::uint32_t>(bmp_header_size));
    put32(h + 14, 40);
    put32(h + 18, width);
    put32(h + 22, height);
    put16(h + 26, 1);
    put16(h + 28, 24);
    put32(h + 34, file_size - static_cast<std::uint32_t>(bmp_header_size));
}

} // namespace

std::vector<std::uint8_t> encode_bmp(const Picture& picture) {
    std::vector<std::uint8_t> file(bmp_file_size, 0);
    std::uint8_t* h = file.data();
    put_header(h, Picture::width, Picture::height, static_cast<std::uint32_t>(bmp_file_size));

    std::uint8_t* out = h + bmp_header_size;
    for (int y = Picture::height - 1; y >= 0; --y) {
        const std::uint8_t* in = picture.row(y);
        // A row is 500 * 3 = 1500 bytes, already a multiple of 4, so out runs on without padding.
        for (int x = 0; x < Picture::width; ++x, in += 3, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
    return file;
}

std::uint64_t bmp_row_stride(std::int32_t width) {
    // Rounds up to a multiple of 4: width 5 needs 15 bytes, and (15 + 3) / 4 * 4 = 16.
    return (3 * static_cast<std::uint64_t>(width) + 3) / 4 * 4;
}

std::uint32_t bmp_file_size_for(std::int32_t width, std::int32_t height) {
    check_image_size(width, height);
    // Summed in 64 bits so that an oversized file is caught below instead of wrapping.
    const std::uint64_t size =
        bmp_header_size + bmp_row_stride(width) * static_cast<std::uint64_t>(height);
    if (size > 0xFFFFFFFFu)
        throw Error("a " + std::to_string(width) + " x " + std::to_string(height) +
                    " BMP file would exceed the format's 4 GiB limit; use .png, .pgm or .npy");
    return static_cast<std::uint32_t>(size);
}

BmpWriter::BmpWriter(ByteSink& sink, std::int32_t width, std::int32_t height)
    : sink_(sink), width_(width), height_(height), rows_left_(height) {
    // Throws on an unusable size before the sink receives a byte.
    const std::uint32_t file_size = bmp_file_size_for(width, height);
    std::array<std::uint8_t, bmp_header_size> header{};
    put_header(header.data(), static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
               file_size);
    sink_.write(header);
}

void BmpWriter::write_band(std::int32_t first_row, std::span<const std::uint8_t> greys) {
    const auto w = static_cast<std::size_t>(width_);
    if (greys.size() % w != 0)
        throw Error("a BMP band must hold whole rows of " + std::to_string(width_) + " pixels");
    const std::size_t rows = greys.size() / w;
    // With 10 rows left, a band of 4 must start at row 6, which then leaves rows 0 to 5.
    if (first_row < 0 ||
        static_cast<std::uint64_t>(first_row) + rows != static_cast<std::uint64_t>(rows_left_))
        throw Error("BMP rows go bottom-up: the next band must end at row " +
                    std::to_string(rows_left_));
    // Bottom row of the band first, the whole band in one write; padding bytes stay 0.
    const auto stride = static_cast<std::size_t>(bmp_row_stride(width_));
    band_.assign(stride * rows, 0);
    for (std::size_t r = 0; r < rows; ++r) {
        const std::uint8_t* in = greys.data() + (rows - 1 - r) * w;
        std::uint8_t* out = band_.data() + r * stride;
        for (std::size_t x = 0; x < w; ++x, out += 3)
            out[0] = out[1] = out[2] = in[x];
    }
    sink_.write(band_);
    // Moved only after the write returns, so a throwing sink leaves the boundary unchanged.
    rows_left_ = first_row;
}

void BmpWriter::finish() const {
    if (rows_left_ != 0)
        throw Error("the BMP file is missing rows 0 to " + std::to_string(rows_left_ - 1));
}

} // namespace kestravel
