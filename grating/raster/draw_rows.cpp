#include "grating/error.hpp"
#include "grating/raster/detail/polar_grid.hpp"
#include "grating/raster/detail/shade_plan.hpp"
#include "grating/raster/detail/worker_pool.hpp"
#include "grating/raster/raster.hpp"
#include "grating/spiral_sample.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace kestravel {
namespace {

constexpr std::size_t lanes = 8; // every kernel's width divides this

std::size_t padded(std::int32_t width) {
    return (static_cast<std::size_t>(width) + lanes - 1) / lanes * lanes;
}

// One set per thread (the workers' and every caller's own), reused from draw to draw.
struct Scratch {
    std::vector<double> sum, error, outside;
    std::vector<double> mirror_sum, mirror_error, mirror_outside;
    std::vector<std::uint32_t> doubtful;
    std::vector<unsigned char> values; // one row of output values, padded
};

Scratch& scratch(std::size_t count) {
    thread_local Scratch buffers;
    if (buffers.sum.size() < count) {
        buffers.sum.resize(count);
        buffers.error.resize(count);
        buffers.outside.resize(count);
        buffers.mirror_sum.resize(count);
        buffers.mirror_error.resize(count);
        buffers.mirror_outside.resize(count);
        buffers.doubtful.resize(count);
        buffers.values.resize(count * sizeof(double));
    }
    return buffers;
}

// With the radial phase, one sample per pixel and no window, a pixel's value depends on its angle
// alone, and the doubtful pixels lie on a few rays (where n * theta meets a multiple of pi: exact
// ties) whose pixels share one angle: the last few angles and their values are remembered.
template <class T> class AngleMemo {
  public:
    template <class Compute> T value(double angle, Compute compute) {
        for (std::size_t e = 0; e < used_; ++e)
            if (angles_[e] == angle) return values_[e];
        const T v = compute();
        angles_[next_] = angle;
        values_[next_] = v;
        next_ = (next_ + 1) % angles_.size();
        used_ = std::max(used_, next_ == 0 ? angles_.size() : next_);
        return v;
    }

  private:
    std::array<double, 8> angles_{};
    std::array<T, 8> values_{};
    std::size_t used_ = 0;
    std::size_t next_ = 0;
};

template <class T> T from_plain(long double v) {
    if constexpr (std::is_same_v<T, std::uint8_t>)
        return static_cast<std::uint8_t>(quantised(v, 8));
    else if constexpr (std::is_same_v<T, std::uint16_t>)
        return quantised(v, 16);
    else
        return static_cast<T>(v);
}

template <class T> FinishRow::Format format_of() {
    if constexpr (std::is_same_v<T, std::uint8_t>)
        return FinishRow::Format::U8;
    else if constexpr (std::is_same_v<T, std::uint16_t>)
        return FinishRow::Format::U16;
    else
        return FinishRow::Format::F32;
}

template <class T> double top_of() {
    if constexpr (std::is_same_v<T, std::uint8_t>)
        return 255.0;
    else if constexpr (std::is_same_v<T, std::uint16_t>)
        return 65535.0;
    else
        return 1.0;
}

void check(const SpiralModel& model, std::int32_t first_row, std::int32_t rows, std::size_t size) {
    const SpiralParams& p = model.params;
    if (p.width < 1 || p.width > 65535 || p.height < 1 || p.height > 65535)
        throw Error("--size must be between 1 and 65535");
    if (p.supersample < 1 || p.supersample > 16)
        throw Error("--supersample must be between 1 and 16");
    if (first_row < 0 || rows < 0 || std::int64_t{first_row} + rows > p.height)
        throw Error("rows " + std::to_string(first_row) + " to " +
                    std::to_string(std::int64_t{first_row} + rows - 1) + " are not all among the " +
                    std::to_string(p.height) + " rows of the image");
    const std::size_t needed = static_cast<std::size_t>(rows) * static_cast<std::size_t>(p.width);
    if (size != needed)
        throw Error("the output holds " + std::to_string(size) + " values, " +
                    std::to_string(needed) + " are needed");
}

// The classic geometry has its polar tables cached for the whole program.
bool classic_geometry(const SpiralModel& model) {
    const SpiralParams& p = model.params;
    return p.width == PolarGrid::side && p.height == PolarGrid::side && p.supersample == 1 &&
           model.centre_x == grid_centre && model.centre_y == grid_centre;
}

template <class T>
RasterStats draw(const SpiralModel& model, std::int32_t first_row, std::int32_t rows,
                 std::span<T> out, const ShadeKernel* kernel) {
    check(model, first_row, rows, out.size());
    if (rows == 0) return {};
    const SpiralParams& p = model.params;
    const int supersample = p.supersample;
    const std::size_t width = static_cast<std::size_t>(p.width);

    const ShadePlan plan = plan_shading(model);
    const bool fast = kernel != nullptr && plan.usable && !std::is_same_v<T, double>;
    const PolarGrid* grid = fast && classic_geometry(model) ? &polar_grid() : nullptr;

    // Point symmetry (S >= 2): where the samples of pixel (i, j) are exactly the negated samples
    // of pixel (D - i, E - j), D = 2 centre_x and E = 2 centre_y, both pixels come from one pass
    // over the samples of row j (see shade_plan.cpp for the bound). The sample rows then span the
    // columns of both rows: first_column <= 0 to last_column >= width - 1.
    const double twice_x = 2 * model.centre_x;
    const double twice_y = 2 * model.centre_y;
    bool mirror = fast && !grid && supersample > 1 && twice_x == std::floor(twice_x) &&
                  std::fabs(twice_x - (p.width - 1)) <= 8 && twice_y == std::floor(twice_y) &&
                  std::fabs(twice_y - (p.height - 1)) <= 8;
    const auto mirror_x = mirror ? static_cast<std::int64_t>(twice_x) : 0;
    const std::int64_t first_column =
        mirror ? std::min<std::int64_t>(0, mirror_x - p.width + 1) : 0;
    const std::int64_t last_column =
        mirror ? std::max<std::int64_t>(p.width - 1, mirror_x) : p.width - 1;
    const std::size_t columns = static_cast<std::size_t>(last_column - first_column + 1);
    const std::size_t count = padded(static_cast<std::int32_t>(columns));
    // Where pixel 0 of a row sits in its sample row, and in the reversed sample row of its
    // mirrored partner.
    const auto own_offset = static_cast<std::size_t>(-first_column);
    const auto mirror_offset = static_cast<std::size_t>(last_column - mirror_x);

    // Each sub-column's sample x, the definition's extended value held as a double.
    std::vector<double> xs;
    if (fast && !grid) {
        xs.resize(count * static_cast<std::size_t>(supersample));
        for (int s = 0; s < supersample; ++s) {
            double* column = xs.data() + count * static_cast<std::size_t>(s);
            for (std::size_t e = 0; e < count; ++e) {
                const auto pixel = static_cast<std::int32_t>(
                    first_column + static_cast<std::int64_t>(std::min(e, columns - 1)));
                column[e] =
                    static_cast<double>(sample_coordinate(pixel, model.centre_x, s, supersample));
            }
        }
    }
    for (int s = 0; mirror && s < supersample; ++s) {
        const double* column = xs.data() + count * static_cast<std::size_t>(s);
        const double* other = xs.data() + count * static_cast<std::size_t>(supersample - 1 - s);
        for (std::size_t e = 0; mirror && e < columns; ++e)
            mirror = column[e] == -other[columns - 1 - e + own_offset - mirror_offset];
    }
    FinishBounds bounds{};
    if constexpr (!std::is_same_v<T, double>)
        bounds = finish_bounds(plan, supersample, top_of<T>());

    // The plain value of a pixel whose samples are all exactly b, scaled as the kernel scales.
    double background_value = 0;
    if constexpr (!std::is_same_v<T, double>) {
        const long double b =
            p.clip ? std::fmin(std::fmax(static_cast<long double>(model.background), 0.0L), 1.0L)
                   : static_cast<long double>(model.background);
        background_value = static_cast<double>(from_plain<T>(b));
    }

    // One sample per pixel (its value is the sample's), no window: see AngleMemo.
    const bool angle_only = model.phase == SpiralModel::Phase::Radial && supersample == 1 &&
                            plan.constants.edge_count == 0;

    const std::int64_t row_end_all = std::int64_t{first_row} + rows;
    // The row mirrored with j, drawn with it; -1 where there is none.
    auto partner = [&](std::int32_t j) -> std::int32_t {
        if (!mirror) return -1;
        const auto k = static_cast<std::int32_t>(static_cast<std::int64_t>(twice_y) - j);
        if (k == j || k < first_row || k >= row_end_all) return -1;
        for (int t = 0; t < supersample; ++t)
            if (static_cast<double>(sample_coordinate(j, model.centre_y, t, supersample)) !=
                -static_cast<double>(
                    sample_coordinate(k, model.centre_y, supersample - 1 - t, supersample)))
                return -1;
        return k;
    };

    // Parts of about 5000 samples (ten rows of the classic picture), at least one row each.
    const std::size_t samples_per_row =
        columns * static_cast<std::size_t>(supersample * supersample);
    const std::size_t rows_per_part = std::max<std::size_t>(1, 5000 / samples_per_row);
    const std::size_t total_rows = static_cast<std::size_t>(rows);
    const std::size_t parts = (total_rows + rows_per_part - 1) / rows_per_part;
    std::vector<std::size_t> recomputed(parts, 0);

    auto task = [&](std::size_t part) {
        Scratch& buffers = scratch(count);
        AngleMemo<T> memo; // shared by the part's rows: a ray crosses each of them
        const std::size_t row_end = std::min(total_rows, (part + 1) * rows_per_part);
        for (std::size_t row = part * rows_per_part; row < row_end; ++row) {
            const auto j = static_cast<std::int32_t>(first_row + static_cast<std::int64_t>(row));
            T* target = out.data() + row * width;
            if (!fast) {
                for (std::size_t i = 0; i < width; ++i)
                    target[i] =
                        from_plain<T>(spiral_pixel_value(model, static_cast<std::int32_t>(i), j));
                recomputed[part] += width;
                continue;
            }
            if constexpr (!std::is_same_v<T, double>) {
                const std::int32_t mirrored_row = partner(j);
                if (mirrored_row >= 0 && mirrored_row < j) continue; // drawn with its partner
                SampleRow samples{&plan.constants};
                samples.count = count;
                samples.sum = buffers.sum.data();
                samples.error = buffers.error.data();
                const bool edges = plan.constants.edge_count > 0;
                samples.outside = edges ? buffers.outside.data() : nullptr;
                samples.first = true;
                if (mirrored_row >= 0) {
                    samples.mirror_sum = buffers.mirror_sum.data();
                    samples.mirror_error = buffers.mirror_error.data();
                    samples.mirror_outside = edges ? buffers.mirror_outside.data() : nullptr;
                    samples.mirror_odd = model.n % 2 != 0;
                }
                T* values = reinterpret_cast<T*>(buffers.values.data());
                // Rounds one row of sums into `into` and recomputes its doubtful pixels.
                auto finish_into = [&](std::int32_t row_j, const double* sum, const double* error,
                                       const double* outside, T* into, std::size_t offset,
                                       std::size_t doubtful_known, bool known) {
                    const FinishRow finish{sum,
                                           error,
                                           count,
                                           static_cast<double>(supersample * supersample),
                                           static_cast<unsigned>(supersample * supersample),
                                           top_of<T>(),
                                           bounds.base,
                                           bounds.per_error,
                                           format_of<T>(),
                                           values,
                                           buffers.doubtful.data(),
                                           outside,
                                           background_value};
                    const std::size_t doubtful =
                        known ? doubtful_known : kernel->finish_row(finish);
                    for (std::size_t d = 0; d < doubtful; ++d) {
                        const std::uint32_t e = buffers.doubtful[d];
                        if (e < offset) continue; // a column of the partner row only
                        const std::size_t i = e - offset;
                        if (i >= width) break; // padding lanes come last
                        const auto column = static_cast<std::int32_t>(i);
                        ++recomputed[part];
                        if (angle_only) {
                            // The tables hold the plain code's own r and theta.
                            const long double x = sample_coordinate(column, model.centre_x, 0, 1);
                            const long double y = sample_coordinate(row_j, model.centre_y, 0, 1);
                            const std::size_t at = grid ? PolarGrid::index(column, row_j) : 0;
                            const double r = grid ? grid->radius[at] : spiral_radius(x, y);
                            if (r != 0) {
                                const double angle = grid ? grid->angle[at] : spiral_angle(x, y);
                                values[e] = memo.value(angle, [&] {
                                    return from_plain<T>(spiral_sample_value(model, r, angle));
                                });
                                continue;
                            }
                        }
                        values[e] = from_plain<T>(spiral_pixel_value(model, column, row_j));
                    }
                    std::memcpy(into, values + offset, width * sizeof(T));
                };
                const FinishRow fused{nullptr,
                                      nullptr,
                                      count,
                                      1.0,
                                      1u,
                                      top_of<T>(),
                                      bounds.base,
                                      bounds.per_error,
                                      format_of<T>(),
                                      values,
                                      buffers.doubtful.data(),
                                      nullptr,
                                      background_value};
                if (grid) {
                    const std::size_t at = PolarGrid::index(0, j);
                    samples.radius = grid->radius + at;
                    samples.log_radius = grid->log_radius + at;
                    samples.angle = grid->angle + at;
                    finish_into(j, nullptr, nullptr, nullptr, target, 0,
                                kernel->shade_row(samples, fused), true);
                } else {
                    // Computed on the fly the two passes measured faster than the fused one.
                    for (int t = 0; t < supersample; ++t) {
                        samples.y = static_cast<double>(
                            sample_coordinate(j, model.centre_y, t, supersample));
                        for (int s = 0; s < supersample; ++s) {
                            samples.x = xs.data() + count * static_cast<std::size_t>(s);
                            kernel->sample_row(samples);
                            samples.first = false;
                        }
                    }
                    finish_into(j, samples.sum, samples.error, samples.outside, target, own_offset,
                                0, false);
                    if (mirrored_row >= 0) {
                        // Reversed, pixel i of the mirrored row comes at mirror_offset + i.
                        std::reverse(samples.mirror_sum, samples.mirror_sum + columns);
                        std::reverse(samples.mirror_error, samples.mirror_error + columns);
                        if (samples.mirror_outside)
                            std::reverse(samples.mirror_outside, samples.mirror_outside + columns);
                        const std::size_t mirrored_index =
                            static_cast<std::size_t>(mirrored_row - first_row);
                        finish_into(mirrored_row, samples.mirror_sum, samples.mirror_error,
                                    samples.mirror_outside, out.data() + mirrored_index * width,
                                    mirror_offset, 0, false);
                    }
                }
            }
        }
    };
    WorkerPool::shared().run(parts, task);

    RasterStats stats{fast, 0};
    for (std::size_t n : recomputed)
        stats.recomputed += n;
    return stats;
}

const ShadeKernel& widest() {
    return supported_kernels().front();
}

} // namespace

std::span<const ShadeKernel> supported_kernels() {
    static const std::vector<ShadeKernel> kernels = [] {
        std::vector<ShadeKernel> list;
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f"))
            list.push_back(
                {"avx512", sample_row_avx512, finish_row_avx512, shade_row_avx512, spread_avx2});
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
            list.push_back({"avx2", sample_row_avx2, finish_row_avx2, shade_row_avx2, spread_avx2});
        list.push_back({"sse2", sample_row_sse2, finish_row_sse2, shade_row_sse2, spread_sse2});
        return list;
    }();
    return kernels;
}

void draw_rows(const SpiralModel& model, std::int32_t first_row, std::int32_t rows,
               std::span<std::uint8_t> out) {
    (void)draw(model, first_row, rows, out, &widest());
}
void draw_rows(const SpiralModel& model, std::int32_t first_row, std::int32_t rows,
               std::span<std::uint16_t> out) {
    (void)draw(model, first_row, rows, out, &widest());
}
void draw_rows(const SpiralModel& model, std::int32_t first_row, std::int32_t rows,
               std::span<float> out) {
    (void)draw(model, first_row, rows, out, &widest());
}
void draw_rows(const SpiralModel& model, std::int32_t first_row, std::int32_t rows,
               std::span<double> out) {
    (void)draw(model, first_row, rows, out, &widest());
}

RasterStats draw_rows_with(const SpiralModel& model, std::int32_t first_row, std::int32_t rows,
                           std::span<std::uint8_t> out, const ShadeKernel& kernel) {
    return draw(model, first_row, rows, out, &kernel);
}
RasterStats draw_rows_with(const SpiralModel& model, std::int32_t first_row, std::int32_t rows,
                           std::span<std::uint16_t> out, const ShadeKernel& kernel) {
    return draw(model, first_row, rows, out, &kernel);
}
RasterStats draw_rows_with(const SpiralModel& model, std::int32_t first_row, std::int32_t rows,
                           std::span<float> out, const ShadeKernel& kernel) {
    return draw(model, first_row, rows, out, &kernel);
}

} // namespace kestravel
