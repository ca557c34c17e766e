/*
 * Checks that ImageWriter, the common front for PNG, PGM, BMP and NPY, gives the same bytes as
 * using the format's own writer directly. Rows go in top-down as bands, finish closes the output,
 * and the summaries then give a SHA-256, minimum and maximum for each frame. Both paths write into
 * memory sinks, so whole files can be compared.
 */
#include "error_of.hpp"
#include "grating/error.hpp"
#include "grating/output/bmp.hpp"
#include "grating/output/image_writer.hpp"
#include "grating/output/npy.hpp"
#include "grating/output/pgm.hpp"
#include "grating/output/png.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kestravel {
namespace {

using Bytes = std::vector<std::uint8_t>;

using test_support::error_of;

// Stepping by 37 visits each number below count once when count shares no factor with 37, as with
// 15 and 45 here. The order is scrambled (0, 7, 14, 6 for 15), so swapped rows or pixels change
// the result. The scale must keep the largest value in T: 14 * 17 = 238 fits 8 bits and 14 * 4369
// = 61166 fits 16.
template <typename T> std::vector<T> ramp(std::size_t count, double scale) {
    std::vector<T> values(count);
    for (std::size_t i = 0; i < count; ++i)
        values[i] = static_cast<T>(static_cast<double>((i * 37) % count) * scale);
    return values;
}

// Through the front, in bands of 2 rows of a 5 x 3 image.
template <typename T>
Bytes through_front(OutputFormat format, const std::vector<T>& values,
                    std::vector<ValueSummary>& summaries, std::int32_t frames = 1) {
    // Ten values are two rows of 5, so one 3-row frame arrives as bands of 10 and 5 values. The
    // minimum keeps the last band from running past the end. The summaries are read after finish
    // and replace whatever the caller's vector held.
    MemorySink sink;
    ImageWriter writer(sink, format, 5, 3, frames);
    for (std::size_t at = 0; at < values.size(); at += 10)
        writer.write_rows(
            std::span(values).subspan(at, std::min<std::size_t>(10, values.size() - at)));
    writer.finish();
    summaries = writer.summaries();
    return sink.bytes();
}

// Digests the values in one piece, while the front receives them in bands, so equal summaries show
// that the band edges don't matter.
template <typename T> ValueSummary summary_of(std::span<const T> values) {
    ValueDigest digest;
    digest.add(values);
    return digest.finish();
}

void expect_summary(const ValueSummary& got, const ValueSummary& want) {
    EXPECT_EQ(got.sha256, want.sha256);
    EXPECT_EQ(got.min, want.min);
    EXPECT_EQ(got.max, want.max);
}

TEST(ImageWriter, EachFormatAsItsOwnWriter) {
    const auto greys = ramp<std::uint8_t>(15, 17);
    const auto words = ramp<std::uint16_t>(15, 4369);
    std::vector<ValueSummary> summaries;
    {
        MemorySink direct;
        PngWriter png(direct, 5, 3, 8);
        png.write_rows(greys);
        png.finish();
        EXPECT_EQ(through_front({ImageFormat::Png, SampleFormat::U8}, greys, summaries),
                  direct.bytes());
        ASSERT_EQ(summaries.size(), 1u);
        expect_summary(summaries[0], summary_of<std::uint8_t>(greys));
    }
    {
        MemorySink direct;
        PngWriter png(direct, 5, 3, 16);
        png.write_rows(words);
        png.finish();
        EXPECT_EQ(through_front({ImageFormat::Png, SampleFormat::U16}, words, summaries),
                  direct.bytes());
        expect_summary(summaries.at(0), summary_of<std::uint16_t>(words));
    }
    {
        MemorySink direct;
        PgmWriter pgm(direct, 5, 3, 16);
        pgm.write_rows(words);
        EXPECT_EQ(through_front({ImageFormat::Pgm, SampleFormat::U16}, words, summaries),
                  direct.bytes());
    }
    {
        // BMP: bands top-down in, the file bottom-up out.
        MemorySink direct;
        BmpWriter bmp(direct, 5, 3);
        bmp.write_band(0, greys);
        // The front gets rows 0 and 1 first, but BmpWriter takes the band ending at row 3 first,
        // so rows can't simply be passed on as they arrive.
        EXPECT_EQ(through_front({ImageFormat::Bmp, SampleFormat::U8}, greys, summaries),
                  direct.bytes());
        // The summary follows the values in top-down order, not the order of the bytes in the
        // file.
        expect_summary(summaries.at(0), summary_of<std::uint8_t>(greys));
    }
}

// A stack of 3 frames: bands of 2 rows run across the frames' edges; one summary per frame.
TEST(ImageWriter, NpyStackSummariesPerFrame) {
    // Of the 45 values, the second band holds the last row of frame 0 and the first row of frame
    // 1, so the front has to split it between two summaries.
    const auto values = ramp<float>(45, 0.125);
    std::vector<ValueSummary> summaries;
    const Bytes file = through_front({ImageFormat::Npy, SampleFormat::F32}, values, summaries, 3);
    MemorySink direct;
    NpyWriter npy(direct, 5, 3, 3);
    npy.write_rows(values);
    EXPECT_EQ(file, direct.bytes());
    ASSERT_EQ(summaries.size(), 3u);
    for (std::size_t f = 0; f < 3; ++f)
        expect_summary(summaries[f], summary_of<float>(std::span(values).subspan(15 * f, 15)));

    through_front({ImageFormat::Npy, SampleFormat::F32}, std::vector<float>(15, 0.5f), summaries);
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].min, 0.5);
}

// The first three cases are refused on construction, for a frame count or sample type the format
// can't hold.
TEST(ImageWriter, RefusedUses) {
    MemorySink sink;
    EXPECT_EQ(error_of([&] {
                  ImageWriter(sink, {ImageFormat::Png, SampleFormat::U8}, 5, 3, 2);
              }),
              "only a .npy file holds several frames; a .png file holds one");
    EXPECT_EQ(error_of([&] {
                  ImageWriter(sink, {ImageFormat::Bmp, SampleFormat::U16}, 5, 3);
              }),
              "a .bmp file holds 8-bit values only");
    EXPECT_EQ(error_of([&] {
                  ImageWriter(sink, {ImageFormat::Npy, SampleFormat::F32}, 5, 3, 0);
              }),
              "at least 1 frame is needed, not 0");
    ImageWriter writer(sink, {ImageFormat::Pgm, SampleFormat::U8}, 5, 3);
    EXPECT_EQ(error_of([&] { writer.write_rows(std::vector<float>(5, 0.0f)); }),
              "this pgm file holds uint8 values, not float32");
    writer.write_rows(Bytes(5, 1));
    // One row counts as written, not two: the refused float band before it must leave the row
    // count unchanged.
    EXPECT_EQ(error_of([&] { writer.finish(); }), "the image is missing rows: 1 of 3 written");
}

} // namespace
} // namespace kestravel
