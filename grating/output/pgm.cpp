#include "grating/output/pgm.hpp"

#include "grating/error.hpp"
#include "grating/output/image_size.hpp"

namespace kestravel {

std::string pgm_header(std::int32_t width, std::int32_t height, int bits) {
    return "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n" +
           (bits == 16 ? "65535" : "255") + "\n";
}

PgmWriter::PgmWriter(ByteSink& sink, std::int32_t width, std::int32_t height, int bits)
    : sink_(sink), width_(width), height_(height), bits_(bits) {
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
    bytes_.resize(2 * values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        bytes_[2 * i] = static_cast<std::uint8_t>(values[i] >> 8);
        bytes_[2 * i + 1] = static_cast<std::uint8_t>(values[i]);
    }
    sink_.write(bytes_);
}

void PgmWriter::finish() const {
    check_all_rows(rows_done_, height_);
}

} // namespace kestravel
