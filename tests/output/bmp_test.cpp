#include "grating/output/bmp.hpp"
#include "grating/commands.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kestravel {
namespace {

std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

TEST(Bmp, HeaderBytes) {
    const std::vector<std::uint8_t> file = encode_bmp(Picture{});
    ASSERT_EQ(file.size(), 750054u);
    const std::vector<std::uint8_t> header(file.begin(), file.begin() + 54);
    const std::vector<std::uint8_t> expected = {
        'B', 'M', 0xE6, 0x71, 0x0B, 0x00, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
        40, 0, 0, 0, 0xF4, 0x01, 0, 0, 0xF4, 0x01, 0, 0,              // size, width, height
        1, 0, 24, 0, 0, 0, 0, 0, 0xB0, 0x71, 0x0B, 0x00,              // planes, bits, compr., image
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};              // resolutions, colours
    EXPECT_EQ(header, expected);
    EXPECT_EQ(u32(file, 2), 54u + 3 * 500 * 500);
    EXPECT_EQ(u32(file, 34), 3u * 500 * 500);
}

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
            const std::size_t at = 54 + static_cast<std::size_t>(499 - y) * 1500 + x * 3;
            const std::uint32_t grey = picture.colour(x, y) & 0xFF;
            ASSERT_EQ(file[at], grey);
            ASSERT_EQ(file[at + 1], grey);
            ASSERT_EQ(file[at + 2], grey);
        }
    // The sample pixel (0, 0) of the default grating sits at the start of the last stored row.
    EXPECT_EQ(file[54 + 499 * 1500], 88);
}

} // namespace
} // namespace kestravel
