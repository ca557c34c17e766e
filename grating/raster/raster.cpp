#include "grating/raster/raster.hpp"

#include "grating/raster/detail/worker_pool.hpp"

#include <vector>

namespace kestravel {

RasterStats draw_classic_with(const RasterParams& params, Picture& picture,
                              const ShadeKernel& kernel) {
    // The first sample meets every fault these parameters can raise.
    (void)grey_at(params, 0, 0);

    // Greys first, into a buffer of this thread's: a fault leaves the picture untouched.
    thread_local std::vector<std::uint8_t> grey(static_cast<std::size_t>(Picture::width) *
                                                Picture::height);
    const RasterStats stats =
        draw_rows_with(classic_model(params), 0, Picture::height, grey, kernel);
    const std::uint8_t* const greys = grey.data(); // a worker's own `grey` is another buffer

    constexpr int rows_per_part = 10;
    auto spread = [&](std::size_t part) {
        for (int y = static_cast<int>(part) * rows_per_part;
             y < static_cast<int>(part + 1) * rows_per_part; ++y)
            kernel.spread(greys + static_cast<std::size_t>(y) * Picture::width, picture.row(y),
                          Picture::width);
    };
    WorkerPool::shared().run(Picture::height / rows_per_part, spread);
    return stats;
}

void draw_classic(const RasterParams& params, Picture& picture) {
    // The result is the same with any kernel.
    (void)draw_classic_with(params, picture, chosen_kernel());
}

} // namespace kestravel
