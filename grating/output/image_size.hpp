#pragma once
// Checks shared by the encoders: sizes, bit depths, row counts. Each throws kestravel::Error.

#include <cstddef>
#include <cstdint>

namespace kestravel {

// Width and height at least 1.
void check_image_size(std::int32_t width, std::int32_t height);

// 8 or 16.
void check_integer_bits(int bits);

// A band of `values` values is a whole number of rows of `width` that still fit below the
// `rows_done` of `rows_total`; returns its rows.
std::size_t take_whole_rows(std::size_t values, std::int32_t width, std::int64_t rows_done,
                            std::int64_t rows_total);

// Every row has been written.
void check_all_rows(std::int64_t rows_done, std::int64_t rows_total);

} // namespace kestravel
