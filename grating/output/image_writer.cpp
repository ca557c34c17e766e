/*
 * Sends each band of rows two ways: into a digest that yields one summary per frame, and into the
 * single encoder the constructor created for the format. The other encoder pointers stay null, and
 * finish() tests them to find the one to complete. rows_done_ is advanced by the digest alone and
 * tells both where a frame ends and whether the image is complete. finish() must come after the
 * last band, since a BMP is encoded only there, from greys kept in memory.
 */
#include "grating/output/image_writer.hpp"

#include "grating/error.hpp"
#include "grating/output/bmp.hpp"
#include "grating/output/image_size.hpp"
#include "grating/output/npy.hpp"
#include "grating/output/pgm.hpp"
#include "grating/output/png.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <thread>

namespace kestravel {

ImageWriter::ImageWriter(ByteSink& sink, OutputFormat format, std::int32_t width,
                         std::int32_t height, std::int32_t frames, bool stack)
    : format_(format), width_(width), height_(height), frames_(frames) {
    check_sample_format(format.image, format.sample);
    check_image_size(width, height);
    if (frames < 1) throw Error("at least 1 frame is needed, not " + std::to_string(frames));
    if (frames > 1 && format.image != ImageFormat::Npy)
        throw Error("only a .npy file holds several frames; a ." +
                    std::string(format_name(format.image)) + " file holds one");
    const int bits = format.sample == SampleFormat::U16 ? 16 : 8;
    if (format.channels != 1 && format.image != ImageFormat::Png &&
        format.image != ImageFormat::Npy)
        throw Error("a ." + std::string(format_name(format.image)) + " file holds grey values");
    switch (format.image) {
    case ImageFormat::Png:
        png_ = std::make_unique<PngWriter>(sink, width, height, bits, format.channels);
        break;
    case ImageFormat::Pgm:
        pgm_ = std::make_unique<PgmWriter>(sink, width, height, bits);
        break;
    case ImageFormat::Npy:
        npy_ = std::make_unique<NpyWriter>(
            sink, width, height, frames > 1 || stack ? std::optional(frames) : std::nullopt,
            format.channels);
        break;
    case ImageFormat::Bmp:
        bmp_ = std::make_unique<BmpWriter>(sink, width, height);
        // One allocation up front, so that appending the bands does not move the image.
        bmp_greys_.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        break;
    }
}

// Defined here because unique_ptr needs the encoders' full types to delete them, and the header
// only declares them.
ImageWriter::~ImageWriter() = default;

void ImageWriter::check_sample(SampleFormat sample) const {
    if (sample != format_.sample)
        throw Error("this " + std::string(format_name(format_.image)) + " file holds " +
                    std::string(sample_name(format_.sample)) + " values, not " +
                    std::string(sample_name(sample)));
}

// The value summaries, one per frame, for a band that may run across frames.
template <typename T> void ImageWriter::digest(std::span<const T> values) {
    const std::int32_t row_values = width_ * format_.channels;
    const std::size_t rows =
        take_whole_rows(values.size(), row_values, rows_done_, std::int64_t{height_} * frames_);
    const auto w = static_cast<std::size_t>(row_values);
    std::size_t at = 0;
    while (at < rows) {
        // Rows still open in the current frame. With height 100, 250 rows done and a band of 120,
        // the first pass takes 50 and closes the third frame; the second takes the other 70 and
        // leaves the fourth open.
        const auto in_frame = static_cast<std::size_t>(height_ - rows_done_ % height_);
        const std::size_t take = std::min(in_frame, rows - at);
        digest_.add(values.subspan(at * w, take * w));
        at += take;
        rows_done_ += static_cast<std::int64_t>(take);
        if (rows_done_ % height_ == 0) summaries_.push_back(digest_.finish());
    }
}

// A large band is digested on a thread of its own while it is encoded and written: the two only
// read the values, and share nothing else.
template <typename T, typename Encode>
void ImageWriter::digest_and_encode(std::span<const T> values, Encode encode) {
    // Below 1 MiB both run here in turn, so a band with a wrong row count throws in digest()
    // before the encoder sees it.
    if (values.size_bytes() < (std::size_t{1} << 20)) {
        digest(values);
        encode();
        return;
    }
    std::exception_ptr failure;
    std::thread digesting([&] {
        try {
            digest(values);
        } catch (...) {
            // An exception leaving the thread's function would end the process, so it is carried
            // over and rethrown after the join.
            failure = std::current_exception();
        }
    });
    try {
        encode();
    } catch (...) {
        // Destroying a thread that is still joinable would end the process. The encoder's error
        // wins; one from the digest is dropped.
        digesting.join();
        throw;
    }
    digesting.join();
    if (failure) std::rethrow_exception(failure);
}

void ImageWriter::write_rows(std::span<const std::uint8_t> values) {
    check_sample(SampleFormat::U8);
    digest_and_encode(values, [&] {
        if (png_) png_->write_rows(values);
        if (pgm_) pgm_->write_rows(values);
        if (bmp_) bmp_greys_.insert(bmp_greys_.end(), values.begin(), values.end());
    });
}

void ImageWriter::write_rows(std::span<const std::uint16_t> values) {
    check_sample(SampleFormat::U16);
    digest_and_encode(values, [&] {
        if (png_) png_->write_rows(values);
        if (pgm_) pgm_->write_rows(values);
    });
}

void ImageWriter::write_rows(std::span<const float> values) {
    check_sample(SampleFormat::F32);
    // npy_ is used without a test, so F32 may only occur together with Npy.
    digest_and_encode(values, [&] { npy_->write_rows(values); });
}

void ImageWriter::finish() {
    check_all_rows(rows_done_, std::int64_t{height_} * frames_);
    if (png_) png_->finish();
    if (pgm_) pgm_->finish();
    if (npy_) npy_->finish();
    if (bmp_) {
        // Bottom-up in bands of about 1 MiB of greys.
        const auto w = static_cast<std::size_t>(width_);
        // Width 1000 gives bands of 1048 rows; a width above 1 MiB would give 0, hence the minimum
        // of 1. At height 3000 the bands start at rows 1952, 904 and 0, the last one shorter.
        const std::int32_t band_rows =
            static_cast<std::int32_t>(std::max<std::size_t>(1, (std::size_t{1} << 20) / w));
        while (bmp_->rows_left() > 0) {
            const std::int32_t first = std::max(0, bmp_->rows_left() - band_rows);
            const auto rows = static_cast<std::size_t>(bmp_->rows_left() - first);
            bmp_->write_band(
                first,
                std::span(bmp_greys_).subspan(static_cast<std::size_t>(first) * w, rows * w));
        }
        bmp_->finish();
    }
}

} // namespace kestravel
