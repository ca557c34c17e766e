#pragma once
// One front for every encoder: the values of an image (or of a .npy frame stack) go in as row
// bands, top-down, as the raster draws them; the right file comes out, and the value summary of
// each frame for the record beside it.

#include "grating/output/byte_sink.hpp"
#include "grating/output/output_format.hpp"
#include "grating/output/sha256.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kestravel {

class BmpWriter;
class NpyWriter;
class PgmWriter;
class PngWriter;

// Bands always come top-down. PNG, PGM and NPY stream them straight out, holding one band. A
// BMP file stores its bottom row first, so for .bmp the writer keeps the image's greys (one byte
// per pixel, a third of the file, which the format itself limits to 4 GiB) and writes the file
// in finish(). A caller that must bound memory for huge BMP files draws bottom-up bands into
// BmpWriter itself and hashes the rows top-down separately.
class ImageWriter {
  public:
    // frames > 1 only for .npy: one file of shape (frames, height, width). With frames == 1 a
    // .npy file has shape (height, width), or (1, height, width) with `stack`. Checks the size and
    // the format (as output_format() does) and writes what can be written up front. Throws
    // kestravel::Error.
    ImageWriter(ByteSink& sink, OutputFormat format, std::int32_t width, std::int32_t height,
                std::int32_t frames = 1, bool stack = false);
    ~ImageWriter();
    ImageWriter(const ImageWriter&) = delete;
    ImageWriter& operator=(const ImageWriter&) = delete;

    // The next rows, top-down, frame after frame; whole rows only. The overload must match the
    // format's values: uint8 for 8 bits, uint16 for 16, float for float32.
    void write_rows(std::span<const std::uint8_t> values);
    void write_rows(std::span<const std::uint16_t> values);
    void write_rows(std::span<const float> values);

    // Completes the file; throws kestravel::Error unless every row has been written. Afterwards
    // summaries() holds one ValueSummary per frame.
    void finish();
    const std::vector<ValueSummary>& summaries() const { return summaries_; }

  private:
    template <typename T> void digest(std::span<const T> values);
    template <typename T, typename Encode>
    void digest_and_encode(std::span<const T> values, Encode encode);
    void check_sample(SampleFormat sample) const;

    OutputFormat format_;
    std::int32_t width_;
    std::int32_t height_;
    std::int32_t frames_;
    std::int64_t rows_done_ = 0;
    ValueDigest digest_;
    std::vector<ValueSummary> summaries_;

    std::unique_ptr<PngWriter> png_;
    std::unique_ptr<PgmWriter> pgm_;
    std::unique_ptr<NpyWriter> npy_;
    std::unique_ptr<BmpWriter> bmp_;
    std::vector<std::uint8_t> bmp_greys_; // the whole image, top-down, for .bmp only
};

} // namespace kestravel
