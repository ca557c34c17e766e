/*
 * Checks the exact bytes that PgmWriter and NpyWriter send to a sink, and the exact messages of
 * their refusals. A writer is built on a sink with the image size, takes bands of whole rows
 * through write_rows, and is closed with finish, which refuses while rows are missing. MemorySink
 * keeps the output so that headers and values can be compared at fixed offsets, while FailingSink
 * stands in for a stream that breaks. error_of turns a thrown error into its text, so rewording a
 * message means changing these tests too.
 */
#include "error_of.hpp"
#include "failing_sink.hpp"
#include "grating/error.hpp"
#include "grating/output/npy.hpp"
#include "grating/output/pgm.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kestravel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The caller must keep from + count within bytes.size(), because the iterator arithmetic checks
// nothing. The casts are there because vector iterators move by a signed difference.
std::string text_of(const Bytes& bytes, std::size_t from, std::size_t count) {
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                       bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

using test_support::error_of;

TEST(Pgm, EightBitsFiveByThree) {
    MemorySink sink;
    PgmWriter writer(sink, 5, 3, 8);
    // One row, then two rows in a single call: the writer has to carry its row count from band to
    // band.
    writer.write_rows(Bytes{0, 1, 2, 3, 4});
    writer.write_rows(Bytes{5, 6, 7, 8, 9, 250, 251, 252, 253, 255});
    writer.finish();
    Bytes expected = {'P', '5', '\n', '5', ' ', '3', '\n', '2', '5', '5', '\n'};
    expected.insert(expected.end(), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 250, 251, 252, 253, 255});
    EXPECT_EQ(sink.bytes(), expected);
}

TEST(Pgm, SixteenBitsBigEndian) {
    MemorySink sink;
    PgmWriter writer(sink, 3, 2, 16);
    // 0x0102 and 0x1234 have two different bytes, so a swapped order would show at once as 2, 1
    // instead of 1, 2.
    writer.write_rows(std::vector<std::uint16_t>{0x0102, 0xFFFF, 0, 0x8000, 0x00FF, 0x1234});
    writer.finish();
    // The header takes 3 + 4 + 6 = 13 bytes, which is why the pixel data is read from offset 13
    // below.
    EXPECT_EQ(text_of(sink.bytes(), 0, 13), "P5\n3 2\n65535\n");
    EXPECT_EQ(Bytes(sink.bytes().begin() + 13, sink.bytes().end()),
              (Bytes{1, 2, 0xFF, 0xFF, 0, 0, 0x80, 0, 0, 0xFF, 0x12, 0x34}));
}

// A band larger than the encoder's piece, and a last piece of another length: every value in
// its place.
TEST(Pgm, SixteenBitsOfALargeBandInOrder) {
    constexpr std::int32_t width = 301, height = 457; // 137,557 values
    std::vector<std::uint16_t> values(static_cast<std::size_t>(width) * height);
    // 40503 is odd, so i * 40503 modulo 65536 runs through all 65536 values before it repeats. A
    // piece put in the wrong place therefore shows unless it is off by a multiple of 65536 values.
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::uint16_t>(i * 40503u);
    MemorySink sink;
    PgmWriter writer(sink, width, height, 16);
    // A single row goes first, so the large band of 137,256 values starts after earlier output and
    // not at the first pixel.
    writer.write_rows(std::span<const std::uint16_t>(values).first(width));
    writer.write_rows(std::span<const std::uint16_t>(values).subspan(width));
    writer.finish();
    const std::size_t header = pgm_header(width, height, 16).size();
    // This has to be an ASSERT: the loop below indexes up to this size and would read past the end
    // of a short output.
    ASSERT_EQ(sink.bytes().size(), header + 2 * values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(sink.bytes()[header + 2 * i], values[i] >> 8) << i;
        ASSERT_EQ(sink.bytes()[header + 2 * i + 1], values[i] & 0xFF) << i;
    }
}

TEST(Pgm, RefusedUses) {
    MemorySink sink;
    // One writer serves the whole test, so a refused call must leave it usable and its row count
    // unchanged: after three refusals one row is still accepted, and finish reports 1 of 2.
    PgmWriter writer(sink, 3, 2, 8);
    EXPECT_EQ(error_of([&] { writer.write_rows(Bytes(4, 0)); }),
              "a band must hold whole rows of 3 values");
    EXPECT_EQ(error_of([&] { writer.write_rows(std::vector<std::uint16_t>(3, 0)); }),
              "this PGM file holds 8-bit values, not 16-bit ones");
    // Nine values are three whole rows, so the band passes the row-length check and fails only on
    // the image height of 2.
    EXPECT_EQ(error_of([&] { writer.write_rows(Bytes(9, 0)); }),
              "a band goes past the last row of the image");
    writer.write_rows(Bytes(3, 0));
    EXPECT_EQ(error_of([&] { writer.finish(); }), "the image is missing rows: 1 of 2 written");
    EXPECT_EQ(error_of([&] { PgmWriter(sink, 3, 2, 12); }),
              "values must have 8 or 16 bits, not 12");
}

TEST(Npy, HeaderAsNumpyWritesIt) {
    // numpy 1.24: np.save of a (2, 3) and a (4, 2, 3) float32 array.
    const std::string dict2 = "{'descr': '<f4', 'fortran_order': False, 'shape': (2, 3), }";
    const std::string dict3 = "{'descr': '<f4', 'fortran_order': False, 'shape': (4, 2, 3), }";
    // The length 10 is given because the literal contains NUL bytes, at which a plain C string
    // would end. \x76\x00 is 118 in little-endian order, the size of the text that follows; 10 +
    // 118 = 128.
    const std::string magic = std::string("\x93NUMPY\x01\x00\x76\x00", 10);
    const std::int64_t shape2[] = {2, 3};
    const std::int64_t shape3[] = {4, 2, 3};
    // dict2 has 59 characters, so 58 spaces and the newline bring it to 118.
    EXPECT_EQ(npy_header(shape2), magic + dict2 + std::string(118 - dict2.size() - 1, ' ') + "\n");
    EXPECT_EQ(npy_header(shape3), magic + dict3 + std::string(118 - dict3.size() - 1, ' ') + "\n");
    // Long axes: numpy leaves 21 - 13 spaces of room after the dict, then pads to 128.
    const std::int64_t wide[] = {1234567890123, 4000000000, 5000000000};
    const std::string dict_wide = "{'descr': '<f4', 'fortran_order': False, 'shape': "
                                  "(1234567890123, 4000000000, 5000000000), }";
    EXPECT_EQ(npy_header(wide), std::string("\x93NUMPY\x01\x00\x76\x00", 10) + dict_wide +
                                    std::string(118 - dict_wide.size() - 1, ' ') + "\n");
    // Past 118 characters the header grows to the next multiple of 64.
    const std::int64_t many[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    // With 19 axes the dict has 120 characters, too many for 118 with the newline. The file header
    // becomes 192 bytes, and its length field 192 - 10 = 182, or 0xB6.
    const std::string header = npy_header(many);
    EXPECT_EQ(header.size(), 192u);
    EXPECT_EQ(header.substr(8, 2), std::string("\xB6\x00", 2));
    EXPECT_EQ(header.back(), '\n');
}

TEST(Npy, ImageAndStackValuesLittleEndian) {
    MemorySink image;
    // The arguments are width then height, but the shape lists rows first: 3 and 2 become (2, 3).
    NpyWriter writer(image, 3, 2);
    writer.write_rows(std::vector<float>{1.0f, -2.0f, 0.5f});
    writer.write_rows(std::vector<float>{0.0f, 0.25f, 3.0f});
    writer.finish();
    ASSERT_EQ(image.bytes().size(), 128u + 24);
    EXPECT_NE(text_of(image.bytes(), 10, 118).find("'shape': (2, 3), }"), std::string::npos);
    // 1.0f is 0x3F800000, -2.0f is 0xC0000000 and 0.5f is 0x3F000000, each stored with the lowest
    // byte first.
    EXPECT_EQ(Bytes(image.bytes().begin() + 128, image.bytes().begin() + 140),
              (Bytes{0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0, 0, 0, 0, 0x3F}));

    MemorySink stack;
    NpyWriter frames(stack, 3, 2, 2);
    frames.write_rows(std::vector<float>(9, 1.0f)); // a band across the frame boundary
    // Nine values are three of the 2 x 2 rows. The refused finish must not close the writer, since
    // the last row is written after it.
    EXPECT_EQ(error_of([&] { frames.finish(); }), "the image is missing rows: 3 of 4 written");
    frames.write_rows(std::vector<float>(3, 1.0f));
    frames.finish();
    EXPECT_EQ(text_of(stack.bytes(), 10, 63),
              "{'descr': '<f4', 'fortran_order': False, 'shape': (2, 2, 3), } ");
    EXPECT_EQ(stack.bytes().size(), 128u + 48);

    MemorySink single;
    NpyWriter one(single, 3, 2, 1);
    // An explicit count of one frame keeps the leading axis, unlike the image above. The header is
    // already in the sink before any row is written.
    EXPECT_NE(text_of(single.bytes(), 10, 118).find("'shape': (1, 2, 3), }"), std::string::npos);
    EXPECT_EQ(error_of([&] { NpyWriter(single, 3, 2, 0); }),
              "a frame stack needs at least 1 frame, not 0");
}

TEST(PgmNpy, SinkErrorPassesThrough) {
    // The PGM header, "P5\n10 10\n255\n", is 13 bytes and fits in 20; with the first row of 10 it
    // comes to 23, so write_rows hits the limit.
    FailingSink sink(20);
    PgmWriter writer(sink, 10, 10, 8);
    EXPECT_EQ(error_of([&] { writer.write_rows(Bytes(10, 0)); }), "ストリームへの書き込みエラー");
    // The 128-byte NPY header alone exceeds 10 bytes, so here the constructor is what throws.
    FailingSink tiny(10);
    EXPECT_EQ(error_of([&] { NpyWriter(tiny, 1, 1); }), "ストリームへの書き込みエラー");
}

} // namespace
} // namespace kestravel
