#pragma once
// PNG files read back with libpng's own reader, to check what the core's encoder wrote.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestravel::test_support {

struct DecodedPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bits = 0;
    int colour_type = -1;
    int interlace = -1;
    std::string software;              // the tEXt chunk "Software", if any
    std::vector<std::uint16_t> values; // every sample, top row first (R, G, B for colour)
};

// The file's header, text and samples; nothing when libpng cannot read it.
std::optional<DecodedPng> decode_png(std::span<const std::uint8_t> file);

} // namespace kestravel::test_support
