#pragma once
// Between the core's row-major images and the interpreter's column-major arrays.

#include <algorithm>
#include <cstddef>

namespace kestravel::mex {

// out[c * stride + r] = in[r * columns + c]: `rows` rows stored row by row, stored column by
// column in columns `stride` apart (stride = rows for a whole image; back again with rows and
// columns swapped). In tiles that stay in cache.
template <typename T>
void transpose(const T* in, T* out, std::size_t rows, std::size_t columns, std::size_t stride) {
    constexpr std::size_t tile = 64;
    for (std::size_t r0 = 0; r0 < rows; r0 += tile)
        for (std::size_t c0 = 0; c0 < columns; c0 += tile) {
            const std::size_t r1 = std::min(rows, r0 + tile);
            const std::size_t c1 = std::min(columns, c0 + tile);
            for (std::size_t c = c0; c < c1; ++c)
                for (std::size_t r = r0; r < r1; ++r)
                    out[c * stride + r] = in[r * columns + c];
        }
}

} // namespace kestravel::mex
