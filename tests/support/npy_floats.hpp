#pragma once
// A float32 .npy file as the tests read it back: its header text and its values in file order.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kestravel::testing {

struct NpyFloats {
    std::string header; // the dictionary and its padding (format version 1)
    std::vector<float> values;
};

inline NpyFloats read_npy_floats(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    const std::size_t length = bytes.at(8) | (std::size_t{bytes.at(9)} << 8);
    NpyFloats npy{std::string(bytes.begin() + 10, bytes.begin() + 10 + static_cast<long>(length)),
                  {}};
    npy.values.resize((bytes.size() - 10 - length) / 4);
    std::memcpy(npy.values.data(), bytes.data() + 10 + length, npy.values.size() * 4);
    return npy;
}

} // namespace kestravel::testing
