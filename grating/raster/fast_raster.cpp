#include "grating/raster/fast_raster.hpp"

#include "grating/raster/polar_grid.hpp"
#include "grating/raster/shade_plan.hpp"
#include "grating/raster/worker_pool.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace kestravel {
namespace {

// Parts of ten whole rows: 50 parts to share out, each a multiple of every vector width.
constexpr int rows_per_part = 10;
constexpr std::size_t part_size = static_cast<std::size_t>(rows_per_part) * PolarGrid::side;
constexpr std::size_t part_count = PolarGrid::size / part_size;
static_assert(part_count * part_size == PolarGrid::size && part_size % 8 == 0);
static_assert(Picture::width == PolarGrid::side && Picture::height == PolarGrid::side);

// Reused from draw to draw (a fresh page costs as much as the arithmetic); one set per calling
// thread, so concurrent draws never share one.
struct Scratch {
    std::vector<std::uint8_t> grey = std::vector<std::uint8_t>(PolarGrid::size);
    std::vector<std::uint32_t> doubtful = std::vector<std::uint32_t>(PolarGrid::size);
    std::array<std::size_t, part_count> recomputed{};
};

Scratch& scratch() {
    thread_local Scratch buffers;
    return buffers;
}

// The plain code's grey for grid entry `at`.
std::uint8_t plain_grey(const RasterParams& params, const PolarGrid& grid, std::size_t at) {
    const double r = grid.radius[at];
    return r == 0.0 ? std::uint8_t{0} : grey_from_polar(params, r, grid.angle[at]);
}

// With the radial phase the grey depends on the angle alone, and the doubtful pixels lie on a few
// rays (the axes and diagonals, where n * theta meets a multiple of pi) whose pixels share one
// angle: the last few angles and their greys are remembered.
class AngleMemo {
  public:
    template <class Compute> std::uint8_t grey(double angle, Compute compute) {
        for (std::size_t e = 0; e < used_; ++e)
            if (angles_[e] == angle) return greys_[e];
        const std::uint8_t g = compute();
        angles_[next_] = angle;
        greys_[next_] = g;
        next_ = (next_ + 1) % angles_.size();
        used_ = std::max(used_, next_ == 0 ? angles_.size() : next_);
        return g;
    }

  private:
    std::array<double, 8> angles_{};
    std::array<std::uint8_t, 8> greys_{};
    std::size_t used_ = 0;
    std::size_t next_ = 0;
};

} // namespace

std::span<const ShadeKernel> supported_kernels() {
    static const std::vector<ShadeKernel> kernels = [] {
        std::vector<ShadeKernel> list;
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f"))
            list.push_back({"avx512", shade_avx512, spread_avx2});
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
            list.push_back({"avx2", shade_avx2, spread_avx2});
        list.push_back({"sse2", shade_sse2, spread_sse2});
        return list;
    }();
    return kernels;
}

RasterStats render_with(const RasterParams& params, Picture& picture, const ShadeKernel& kernel) {
    // The first sample meets every fault these parameters can raise.
    (void)grey_at(params, 0, 0);

    const PolarGrid& grid = polar_grid();
    const ShadePlan plan = plan_shading(params);
    Scratch& buffers = scratch();
    WorkerPool& pool = WorkerPool::shared();
    const double* const source = plan.source == ShadePlan::Source::LogRadius ? grid.log_radius
                                 : plan.source == ShadePlan::Source::Radius  ? grid.radius
                                                                             : grid.angle;
    const bool angle_only =
        params.type == SpiralType::Bernoulli && params.variant == PhaseVariant::Radial;

    // Greys first, into the scratch buffer: a fault in any pixel leaves the picture untouched.
    auto shade = [&](std::size_t part) {
        const std::size_t begin = part * part_size;
        const std::size_t end = begin + part_size;
        std::uint8_t* grey = buffers.grey.data();
        if (!plan.usable) {
            for (std::size_t at = begin; at < end; ++at)
                grey[at] = plain_grey(params, grid, at);
            buffers.recomputed[part] = part_size;
            return;
        }
        const ShadeSpan span{
            source,     grid.angle, plan.offset, plan.scale, plan.turns,
            plan.limit, begin,      end,         grey,       buffers.doubtful.data() + begin};
        const std::size_t doubtful = kernel.shade(span);
        AngleMemo memo;
        for (std::size_t d = 0; d < doubtful; ++d) {
            const std::size_t at = span.doubtful[d];
            grey[at] = angle_only && grid.radius[at] != 0.0
                           ? memo.grey(grid.angle[at], [&] { return plain_grey(params, grid, at); })
                           : plain_grey(params, grid, at);
        }
        buffers.recomputed[part] = doubtful;
    };
    pool.run(part_count, shade);

    auto spread = [&](std::size_t part) {
        for (int y = static_cast<int>(part) * rows_per_part;
             y < static_cast<int>(part + 1) * rows_per_part; ++y)
            kernel.spread(buffers.grey.data() + PolarGrid::index(0, y), picture.row(y),
                          PolarGrid::side);
    };
    pool.run(part_count, spread);

    RasterStats stats{plan.usable, 0};
    for (std::size_t n : buffers.recomputed)
        stats.recomputed += n;
    return stats;
}

} // namespace kestravel
