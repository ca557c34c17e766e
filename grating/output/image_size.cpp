/*
 * Refuses impossible image sizes, bit depths and bands by throwing; take_whole_rows also turns a
 * band's value count into the rows its caller adds to a running total.
 */
#include "grating/output/image_size.hpp"

#include "grating/error.hpp"

#include <string>

namespace kestravel {

void check_image_size(std::int32_t width, std::int32_t height) {
    if (width < 1 || height < 1)
        throw Error("the image must be at least 1 x 1 pixels, not " + std::to_string(width) +
                    " x " + std::to_string(height));
}

void check_integer_bits(int bits) {
    if (bits != 8 && bits != 16)
        throw Error("values must have 8 or 16 bits, not " + std::to_string(bits));
}

std::size_t take_whole_rows(std::size_t values, std::int32_t width, std::int64_t rows_done,
                            std::int64_t rows_total) {
    // width must be at least 1 here, since it divides.
    const auto w = static_cast<std::size_t>(width);
    if (values % w != 0)
        throw Error("a band must hold whole rows of " + std::to_string(width) + " values");
    const std::size_t rows = values / w;
    // With 8 of 10 rows done, 2 more pass and 3 throw. rows_done must not exceed rows_total, or
    // the cast makes a huge limit.
    if (rows > static_cast<std::uint64_t>(rows_total - rows_done))
        throw Error("a band goes past the last row of the image");
    return rows;
}

void check_all_rows(std::int64_t rows_done, std::int64_t rows_total) {
    if (rows_done != rows_total)
        throw Error("the image is missing rows: " + std::to_string(rows_done) + " of " +
                    std::to_string(rows_total) + " written");
}

} // namespace kestravel
