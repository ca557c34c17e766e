#pragma once
// NumPy .npy files (format version 1.0) of float32 values, C order, written in row bands.

#include "grating/output/byte_sink.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestravel {

// The whole header, magic string included, byte for byte as numpy 1.24 writes it for a
// little-endian float32 array of this shape: the dict, numpy's spare room for the first axis,
// spaces up to a multiple of 64 bytes, '\n'.
std::string npy_header(std::span<const std::int64_t> shape);

class NpyWriter {
  public:
    // Shape (height, width) without frames, (frames, height, width) with them: a stack, even of
    // one frame. Writes the header. Throws kestravel::Error for a size below 1 x 1 or frames
    // below 1.
    // channels 3 adds a last axis: (height, width, 3), each pixel's R, G, B in a row.
    NpyWriter(ByteSink& sink, std::int32_t width, std::int32_t height,
              std::optional<std::int32_t> frames = std::nullopt, int channels = 1);

    // The next rows, top-down, frame after frame, whole rows only. Stored little-endian.
    void write_rows(std::span<const float> values);

    // Throws kestravel::Error unless every row of every frame has been written.
    void finish() const;

  private:
    ByteSink& sink_;
    std::int32_t width_;
    std::int64_t rows_total_;
    std::int64_t rows_done_ = 0;
    std::vector<std::uint8_t> bytes_;
};

} // namespace kestravel
