/*
 * Streams a binary greymap into a ByteSink: the constructor checks the size and depth and writes
 * the header, write_rows() appends bands, and finish() checks that the picture is complete.
 * Nothing already written is revisited, so bands must come in order from the top. The sink is held
 * by reference and must outlive the writer.
 */
#include "grating/output/pgm.hpp"

#include "grating/error.hpp"
#include "grating/output/image_size.hpp"

#include <algorithm>

namespace kestravel {
namespace {

// Blocks of a fixed length, because at -O2 GCC vectorises only loops that need no remainder.
void big_endian(const std::uint16_t* __restrict from, std::uint8_t* __restrict to,
                std::size_t count) {
    constexpr std::size_t block = 64;
    std::size_t i = 0;
    for (; i + block <= count; i += block)
        for (std::size_t k = i; k < i + block; ++k) {
            // Shifts act on the value, so the result is the same on any host: 0x1234 becomes 0x12,
            // 0x34.
            to[2 * k] = static_cast<std::uint8_t>(from[k] >> 8);
            to[2 * k + 1] = static_cast<std::uint8_t>(from[k]);
        }
    // What the blocks leave over: of 100 values, the last 36.
    for (; i < count; ++i) {
        to[2 * i] = static_cast<std::uint8_t>(from[i] >> 8);
        to[2 * i + 1] = static_cast<std::uint8_t>(from[i]);
    }
}

} // namespace

std::string pgm_header(std::int32_t width, std::int32_t height, int bits) {
    return "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n" +
           (bits == 16 ? "65535" : "255") + "\n";
}

PgmWriter::PgmWriter(ByteSink& sink, std::int32_t width, std::int32_t height, int bits)
    : sink_(sink), width_(width), height_(height), bits_(bits) {
    // Both checks come before the first write, so refused arguments leave the sink untouched.
    check_image_size(width, height);
    check_integer_bits(bits);
    const std::string header = pgm_header(width, height, bits);
    sink_.write(std::span(reinterpret_cast<const std::uint8_t*>(header.data()), header.size()));
}

std::size_t PgmWriter::take_rows(std::size_t values, int bits) {
    if (bits != bits_)
        throw Error("this PGM file holds " + std::to_string(bits_) + "-bit values, not " +
                    std::to_string(bits) + "-bit ones");
    return take_whole_rows(values, width_, rows_done_, height_);
}

void PgmWriter::write_rows(std::span<const std::uint8_t> values) {
    rows_done_ += static_cast<std::int64_t>(take_rows(values.size(), 8));
    sink_.write(values);
}

void PgmWriter::write_rows(std::span<const std::uint16_t> values) {
    rows_done_ += static_cast<std::int64_t>(take_rows(values.size(), 16));
    // Through a buffer that stays in cache, piece by piece: a band-sized one would be zeroed and
    // faulted in only to be copied out once.
    constexpr std::size_t piece = 65536;
    // At most 131072 bytes, reused by later calls. 100000 values go out as pieces of 65536 and
    // 34464, the second filling only 68928 bytes.
    bytes_.resize(2 * std::min(piece, values.size()));
    for (std::size_t at = 0; at < values.size(); at += piece) {
        const std::size_t count = std::min(piece, values.size() - at);
        big_endian(values.data() + at, bytes_.data(), count);
        sink_.write(std::span<const std::uint8_t>(bytes_.data(), 2 * count));
    }
}

// Writes nothing, since the format has no trailer.
void PgmWriter::finish() const {
    check_all_rows(rows_done_, height_);
}

} // namespace kestravel
