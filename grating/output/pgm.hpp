#pragma once
// Binary greymaps (Netpbm P5), 8 or 16 bits per value, written top-down in bands.

#include "grating/output/byte_sink.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestravel {

// "P5\n<width> <height>\n<maxval>\n" with maxval 255 or 65535.
std::string pgm_header(std::int32_t width, std::int32_t height, int bits);

class PgmWriter {
  public:
    // Writes the header. Throws kestravel::Error for a size below 1 x 1 or bits other than 8, 16.
    PgmWriter(ByteSink& sink, std::int32_t width, std::int32_t height, int bits);

    // The next rows, top-down, whole rows only; the overload must match the bit depth. 16-bit
    // values are stored big-endian, as Netpbm requires.
    void write_rows(std::span<const std::uint8_t> values);
    void write_rows(std::span<const std::uint16_t> values);

    // Throws kestravel::Error unless every row has been written.
    void finish() const;

  private:
    std::size_t take_rows(std::size_t values, int bits);

    ByteSink& sink_;
    std::int32_t width_;
    std::int32_t height_;
    int bits_;
    std::int64_t rows_done_ = 0;
    std::vector<std::uint8_t> bytes_;
};

} // namespace kestravel
