/*
 * Checks BMP output at two levels: encode_bmp, which turns a whole 500 x 500 Picture into a file,
 * and BmpWriter, which streams grey rows of any size into a sink. BmpWriter takes bands from the
 * bottom of the image upwards, each ending where the rows still left end, and finish comes after
 * the last one. Expected bytes are written out by hand for small images, and the two encoders are
 * compared with each other for the large one.
 */
#include "error_of.hpp"
#include "grating/classic/commands.hpp"
#include "grating/error.hpp"
#include "grating/output/bmp.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <vector>

namespace kestravel {
namespace {

// Reads four bytes as a little-endian number: E6 71 0B 00 gives 0x000B71E6, which is 750054. Each
// byte is widened to 32 unsigned bits before its shift, since a plain byte would promote to int
// and a high last byte would reach the sign bit. The caller makes sure that at + 3 is inside the
// vector.
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) |
           (std::uint32_t{b[at + 2]} << 16) | (std::uint32_t{b[at + 3]} << 24);
}

TEST(Bmp, HeaderBytes) {
    const std::vector<std::uint8_t> file = encode_bmp(Picture{});
    // Stops the test on a wrong size, because the copy of the first 54 bytes below would otherwise
    // run past the end of a shorter file. A row takes 500 * 3 = 1500 bytes, already a multiple of
    // 4, so there is no padding in the total.
    ASSERT_EQ(file.size(), 750054u);
    const std::vector<std::uint8_t> header(file.begin(), file.begin() + 54);
    const std::vector<std::uint8_t> expected = {
        'B', 'M', 0xE6, 0x71, 0x0B, 0x00, 0, 0, 0, 0, 54, 0, 0, 0, // file header
        40, 0, 0, 0, 0xF4, 0x01, 0, 0, 0xF4, 0x01, 0, 0,           // size, width, height
        1, 0, 24, 0, 0, 0, 0, 0, 0xB0, 0x71, 0x0B, 0x00,           // planes, bits, compr.,
                                                                   // image
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};           // resolutions, colours
    EXPECT_EQ(header, expected);
    EXPECT_EQ(u32(file, 2), 54u + 3 * 500 * 500);
    EXPECT_EQ(u32(file, 34), 3u * 500 * 500);
}

// Two opposite corners get six different byte values, so a swapped channel, a flipped image or a
// mirrored row each shows up as a mismatch.
TEST(Bmp, RowsBottomUpBlueGreenRed) {
    Picture picture;
    std::uint8_t* top_left = picture.row(0);
    top_left[0] = 0x11; // red
    top_left[1] = 0x22; // green
    top_left[2] = 0x33; // blue
    std::uint8_t* bottom_right = picture.row(499) + 499 * 3;
    bottom_right[0] = 0x44;
    bottom_right[1] = 0x55;
    bottom_right[2] = 0x66;
    const std::vector<std::uint8_t> file = encode_bmp(picture);
    // The top row is stored last; the bottom row first.
    const std::size_t top_row = 54 + 499 * 1500;
    EXPECT_EQ(file[top_row + 0], 0x33);
    EXPECT_EQ(file[top_row + 1], 0x22);
    EXPECT_EQ(file[top_row + 2], 0x11);
    const std::size_t bottom_right_at = 54 + 499 * 3;
    EXPECT_EQ(file[bottom_right_at + 0], 0x66);
    EXPECT_EQ(file[bottom_right_at + 1], 0x55);
    EXPECT_EQ(file[bottom_right_at + 2], 0x44);
}

TEST(Bmp, EveryPixelOfTheDefaultGrating) {
    Fields fields;
    Picture picture;
    draw_k_based(fields, picture);
    const std::vector<std::uint8_t> file = encode_bmp(picture);
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 500; ++x) {
            // Row y is stored as row 499 - y, so pixel (0, 0) starts at 54 + 499 * 1500 = 748554
            // and pixel (0, 499) right after the header.
            const std::size_t at =
                54 + static_cast<std::size_t>(499 - y) * 1500 + static_cast<std::size_t>(x) * 3;
            const std::uint32_t grey = picture.colour(x, y) & 0xFF;
            // A fatal check, so that one misplaced row ends the test instead of reporting up to
            // 250000 pixels.
            ASSERT_EQ(file[at], grey);
            ASSERT_EQ(file[at + 1], grey);
            ASSERT_EQ(file[at + 2], grey);
        }
    // The sample pixel (0, 0) of the default grating sits at the start of the last stored row.
    EXPECT_EQ(file[54 + 499 * 1500], 88);
}

using Bytes = std::vector<std::uint8_t>;

// Writes the image as one band starting at row 0. The greys run top-down with one byte per pixel,
// so there must be width * height of them; the writer repeats each for blue, green and red.
Bytes write_grey_bmp(std::int32_t width, std::int32_t height, const Bytes& greys) {
    MemorySink sink;
    BmpWriter writer(sink, width, height);
    writer.write_band(0, greys);
    writer.finish();
    return sink.bytes();
}

// 3 x 2: rows of 9 bytes padded to 12, the bottom row first.
TEST(BmpWriter, OddWidthThreeByTwo) {
    const Bytes file = write_grey_bmp(3, 2, {1, 2, 3, 4, 5, 6});
    const Bytes expected = {
        'B', 'M', 78, 0, 0, 0, 0, 0, 0,  0, 54, 0, 0, 0,       // file header
        40,  0,   0,  0, 3, 0, 0, 0, 2,  0, 0,  0,             // size, width, height
        1,   0,   24, 0, 0, 0, 0, 0, 24, 0, 0,  0,             // planes, bits, compr., image
        0,   0,   0,  0, 0, 0, 0, 0, 0,  0, 0,  0, 0, 0, 0, 0, // resolutions, colours
        4,   4,   4,  5, 5, 5, 6, 6, 6,  0, 0,  0,             // row 1
        1,   1,   1,  2, 2, 2, 3, 3, 3,  0, 0,  0};            // row 0
    EXPECT_EQ(file, expected);
}

// 5 x 3: rows of 15 bytes padded to 16; bands of one and two rows, bottom band first.
TEST(BmpWriter, OddWidthFiveByThreeInBands) {
    MemorySink sink;
    BmpWriter writer(sink, 5, 3);
    EXPECT_EQ(writer.rows_left(), 3);
    writer.write_band(2, Bytes{21, 22, 23, 24, 25});
    EXPECT_EQ(writer.rows_left(), 2);
    writer.write_band(0, Bytes{1, 2, 3, 4, 5, 11, 12, 13, 14, 15});
    writer.finish();
    const Bytes& file = sink.bytes();
    ASSERT_EQ(file.size(), 54u + 3 * 16);
    // The file size is at offset 2 and the size of the pixel data at offset 34: 3 rows of 16 bytes
    // make 48, and the 54 header bytes bring the file to 102.
    const Bytes size_fields = {file[2],  file[3],  file[4],  file[5],
                               file[34], file[35], file[36], file[37]};
    EXPECT_EQ(size_fields, (Bytes{102, 0, 0, 0, 48, 0, 0, 0}));
    EXPECT_EQ(Bytes(file.begin() + 18, file.begin() + 26), (Bytes{5, 0, 0, 0, 3, 0, 0, 0}));
    Bytes pixels;
    // Lists the greys in file order with 0 standing for the padding byte, which works because no
    // pixel in this image is 0.
    for (std::uint8_t g : std::initializer_list<std::uint8_t>{21, 22, 23, 24, 25, 0, 11, 12, 13, 14,
                                                              15, 0, 1, 2, 3, 4, 5, 0})
        if (g == 0)
            pixels.push_back(0); // one padding byte per row
        else
            pixels.insert(pixels.end(), {g, g, g});
    EXPECT_EQ(Bytes(file.begin() + 54, file.end()), pixels);
    // How the rows are split into bands must not change the file.
    EXPECT_EQ(file, write_grey_bmp(5, 3, {1, 2, 3, 4, 5, 11, 12, 13, 14, 15, 21, 22, 23, 24, 25}));
}

TEST(BmpWriter, ClassicPictureBytesAreTheGeneralWritersFor500x500) {
    Fields fields;
    Picture picture;
    draw_k_based(fields, picture);
    Bytes greys;
    for (int y = 0; y < Picture::height; ++y)
        for (int x = 0; x < Picture::width; ++x)
            greys.push_back(static_cast<std::uint8_t>(picture.colour(x, y) & 0xFF));
    // Bands of 7 rows from the bottom, the last one short.
    MemorySink sink;
    BmpWriter writer(sink, 500, 500);
    while (writer.rows_left() > 0) {
        // Bands start at rows 493, 486 and so on down to 3; then 3 rows are left, 3 - 7 is
        // negative, and the maximum holds the start at 0.
        const std::int32_t first = std::max(0, writer.rows_left() - 7);
        writer.write_band(first, std::span(greys).subspan(
                                     static_cast<std::size_t>(first) * 500u,
                                     static_cast<std::size_t>(writer.rows_left() - first) * 500u));
    }
    writer.finish();
    EXPECT_EQ(sink.bytes(), encode_bmp(picture));
}

using test_support::error_of;

// A refused band must leave the writer as it was: after two refusals row 3 is still accepted as
// the next one. The first band is one row at 0, ending at row 1 while 4 rows are left; the second
// holds 4 greys, not a multiple of the width 3.
TEST(BmpWriter, RefusedUses) {
    MemorySink sink;
    BmpWriter writer(sink, 3, 4);
    const Bytes row(3, 9);
    EXPECT_EQ(error_of([&] { writer.write_band(0, row); }),
              "BMP rows go bottom-up: the next band must end at row 4");
    EXPECT_EQ(error_of([&] { writer.write_band(3, Bytes(4, 9)); }),
              "a BMP band must hold whole rows of 3 pixels");
    writer.write_band(3, row);
    EXPECT_EQ(error_of([&] { writer.finish(); }), "the BMP file is missing rows 0 to 2");
    EXPECT_EQ(error_of([&] { BmpWriter(sink, 0, 5); }),
              "the image must be at least 1 x 1 pixels, not 0 x 5");
}

// The file size must fit the header's 32-bit field: 54 + 12 * h for a width of 4.
TEST(BmpWriter, SizeLimit) {
    // 54 + 12 * 357913936 = 4294967286 is within the largest 32-bit value, 4294967295; one more
    // row gives 4294967298 and is refused.
    EXPECT_EQ(bmp_file_size_for(4, 357913936), 4294967286u);
    EXPECT_EQ(error_of([] { bmp_file_size_for(4, 357913937); }),
              "a 4 x 357913937 BMP file would exceed the format's 4 GiB limit; use .png, .pgm "
              "or .npy");
    // The true size here is about 1.38e19, beyond a signed 64-bit integer, so the check must not
    // let the product wrap round to something small.
    EXPECT_EQ(error_of([] { bmp_file_size_for(2147483647, 2147483647); }),
              "a 2147483647 x 2147483647 BMP file would exceed the format's 4 GiB limit; use "
              ".png, .pgm or .npy");
    MemorySink sink;
    // The constructor must refuse the size before its header reaches the sink, so that no partial
    // file is left behind.
    EXPECT_THROW(BmpWriter(sink, 40000, 40000), Error);
    EXPECT_TRUE(sink.bytes().empty());
}

} // namespace
} // namespace kestravel
