/*
 * Writes a float32 array as a text header followed by raw values. The constructor sends the header
 * at once, so the shape is fixed before the first band; write_rows then counts, converts and sends
 * each band, and finish() only compares the count with the total, as nothing is held back.
 */
#include "grating/output/npy.hpp"

#include "grating/error.hpp"
#include "grating/output/image_size.hpp"

#include <bit>

namespace kestravel {

std::string npy_header(std::span<const std::int64_t> shape) {
    // Python's repr of the shape tuple: "(3,)" for one axis.
    std::string tuple = "(";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i > 0) tuple += ", ";
        tuple += std::to_string(shape[i]);
    }
    if (shape.size() == 1) tuple += ",";
    tuple += ")";
    std::string dict = "{'descr': '<f4', 'fortran_order': False, 'shape': " + tuple + ", }";
    // numpy leaves room for the first axis to grow to 21 digits in place.
    if (!shape.empty()) {
        const std::size_t digits = std::to_string(shape[0]).size();
        // A first axis of 480 has 3 digits and gets 18 spaces.
        if (digits < 21) dict.append(21 - digits, ' ');
    }
    // Magic (6), version (2), header length (2), dict, spaces, '\n': a multiple of 64.
    const std::size_t unpadded = 10 + dict.size() + 1;
    // Shape (480, 640) makes a dict of 81 characters with its spare room: 92 bytes unpadded, so 36
    // spaces bring the header to 128. The outer % 64 adds none when the size already fits.
    dict.append((64 - unpadded % 64) % 64, ' ');
    dict += '\n';
    if (dict.size() > 0xFFFF) throw Error("the .npy header is too long for format version 1.0");

    std::string header = "\x93NUMPY";
    header += '\x01';
    // Appended as a single char: inside a string literal the zero byte would end the text.
    header += '\x00';
    header += static_cast<char>(dict.size() & 0xFF);
    header += static_cast<char>(dict.size() >> 8);
    return header + dict;
}

NpyWriter::NpyWriter(ByteSink& sink, std::int32_t width, std::int32_t height,
                     std::optional<std::int32_t> frames, int channels)
    : sink_(sink), width_(width * channels) {
    check_image_size(width, height);
    if (frames && *frames < 1)
        throw Error("a frame stack needs at least 1 frame, not " + std::to_string(*frames));
    std::vector<std::int64_t> shape;
    if (frames) shape.push_back(*frames);
    shape.push_back(height);
    shape.push_back(width);
    if (channels != 1) shape.push_back(channels);
    rows_total_ = std::int64_t{height} * frames.value_or(1);
    const std::string header = npy_header(shape);
    sink_.write(std::span(reinterpret_cast<const std::uint8_t*>(header.data()), header.size()));
}

void NpyWriter::write_rows(std::span<const float> values) {
    // Checks the band before anything is converted or sent.
    rows_done_ +=
        static_cast<std::int64_t>(take_whole_rows(values.size(), width_, rows_done_, rows_total_));
    bytes_.resize(4 * values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Shifting the bits out lowest byte first gives the same file on any host: 1.0f is
        // 0x3F800000 and becomes 00 00 80 3F.
        const auto u = std::bit_cast<std::uint32_t>(values[i]);
        for (std::size_t j = 0; j < 4; ++j)
            bytes_[4 * i + j] = static_cast<std::uint8_t>(u >> (8 * j));
    }
    sink_.write(bytes_);
}

void NpyWriter::finish() const {
    check_all_rows(rows_done_, rows_total_);
}

} // namespace kestravel
