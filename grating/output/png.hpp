#pragma once
// Grey or RGB PNG files through libpng, 8 or 16 bits, written top-down in bands as they are drawn.

#include "grating/output/byte_sink.hpp"

#include <cstdint>
#include <memory>
#include <span>

namespace kestravel {

// Grey (or RGB), no interlace, no gamma or time chunks, a tEXt "Software" = "Kestravel <version>".
// The bytes depend only on the values (and the libpng and zlib builds): compression level 6, filter
// Sub on every row, 64 KiB IDAT chunks, all fixed here. Memory: one row plus libpng's and
// zlib's fixed state, whatever the size.
class PngWriter {
  public:
    // Checks the size and bit depth and writes the signature and header chunks. Failures throw
    // kestravel::Error; a failing sink's own exception passes through unchanged.
    // channels: 1 (grey) or 3 (RGB, each pixel's values R, G, B in a row).
    PngWriter(ByteSink& sink, std::int32_t width, std::int32_t height, int bits, int channels = 1);
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // The next rows, top-down, whole rows only; the overload must match the bit depth. After a
    // failure the writer refuses further calls.
    void write_rows(std::span<const std::uint8_t> values);
    void write_rows(std::span<const std::uint16_t> values);

    // Writes the end of the file. Throws kestravel::Error unless every row has been written.
    void finish();

    struct State; // the libpng side, in png.cpp

  private:
    std::unique_ptr<State> state_;
};

} // namespace kestravel
