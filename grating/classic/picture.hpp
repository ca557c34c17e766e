#pragma once
// The 500 x 500 picture: 24-bit pixels, origin top-left, x to the right, y downward.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestravel {

class Picture {
  public:
    static constexpr int width = 500;
    static constexpr int height = 500;
    static constexpr std::size_t bytes_per_pixel = 3;
    static constexpr std::size_t bytes_per_row = width * bytes_per_pixel;

    // A new picture is white.
    Picture() : bytes_(bytes_per_row * height, 0xFF) {}

    // The 24-bit colour word 0xRRGGBB of pixel (x, y).
    std::uint32_t colour(int x, int y) const {
        const std::uint8_t* p = at(x, y);
        return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    }

    // Sets pixel (x, y) to the grey g * 0x010101.
    void set_grey(int x, int y, std::uint8_t g) {
        std::uint8_t* p = at(x, y);
        p[0] = p[1] = p[2] = g;
    }

    // Rows top to bottom, each pixel red, green, blue, rows without padding.
    const std::uint8_t* data() const { return bytes_.data(); }
    std::uint8_t* data() { return bytes_.data(); }
    std::uint8_t* row(int y) { return bytes_.data() + static_cast<std::size_t>(y) * bytes_per_row; }
    const std::uint8_t* row(int y) const {
        return bytes_.data() + static_cast<std::size_t>(y) * bytes_per_row;
    }

    bool operator==(const Picture&) const = default;

  private:
    std::uint8_t* at(int x, int y) {
        return row(y) + static_cast<std::size_t>(x) * bytes_per_pixel;
    }
    const std::uint8_t* at(int x, int y) const {
        return row(y) + static_cast<std::size_t>(x) * bytes_per_pixel;
    }

    std::vector<std::uint8_t> bytes_;
};

} // namespace kestravel
