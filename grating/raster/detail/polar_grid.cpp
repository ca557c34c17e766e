#include "grating/raster/detail/polar_grid.hpp"

#include "grating/checked_math.hpp"
#include "grating/classic/sample.hpp"
#include "grating/raster/detail/worker_pool.hpp"

#include <limits>
#include <memory>

namespace kestravel {
namespace {

struct Tables {
    // Eight zero entries past the end, so a kernel may read whole vectors across the last row.
    alignas(64) double radius[PolarGrid::size + 8];
    alignas(64) double log_radius[PolarGrid::size + 8];
    alignas(64) double angle[PolarGrid::size + 8];
};

// About 70 ms of extended-precision arithmetic on one core, once per program: shared out by rows.
std::unique_ptr<Tables> build() {
    auto tables = std::make_unique<Tables>(); // value-initialised: the padding is 0
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    auto fill_row = [&tables](std::size_t row) {
        const int y = static_cast<int>(row);
        for (int x = 0; x < PolarGrid::side; ++x) {
            const std::size_t at = PolarGrid::index(x, y);
            const double r = sample_radius(x, y);
            tables->radius[at] = r;
            tables->log_radius[at] = r == 0.0 ? nan : fp::to_double(fp::ln(r));
            tables->angle[at] = r == 0.0 ? nan : sample_angle(x, y);
        }
    };
    WorkerPool::shared().run(PolarGrid::side, fill_row);
    return tables;
}

} // namespace

const PolarGrid& polar_grid() {
    static const std::unique_ptr<Tables> tables = build();
    static const PolarGrid grid{tables->radius, tables->log_radius, tables->angle};
    return grid;
}

} // namespace kestravel
