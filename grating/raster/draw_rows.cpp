#include "grating/error.hpp"
#include "grating/raster/detail/polar_grid.hpp"
#include "grating/raster/detail/shade_plan.hpp"
#include "grating/raster/detail/worker_pool.hpp"
#include "grating/raster/raster.hpp"
#include "grating/spiral/sample.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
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
    std::vector<double> reflected[6]; // the sums of SampleRow::reflected_in_row, _in_partner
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
        for (std::vector<double>& sums : buffers.reflected)
            sums.resize(count);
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

template <class T> T from_plain(extended v) {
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
    else if constexpr (std::is_same_v<T, float>)
        return FinishRow::Format::F32;
    else
        return FinishRow::Format::F64;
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
    // The tables' kernel draws the sine only.
    return p.profile == Profile::Sine && p.width == PolarGrid::side &&
           p.height == PolarGrid::side && p.supersample == 1 && model.centre_x == grid_centre &&
           model.centre_y == grid_centre;
}

// What every row of one call shares: the plan, where each row's samples lie, and how the
// finishing kernel scales and bounds them. Built once per call, read by every worker.
struct Band {
    Band(const SpiralModel& m, const ShadeKernel* k) : model(m), kernel(k) {}

    const SpiralModel& model;
    const ShadeKernel* kernel;
    std::int32_t first_row = 0;
    std::int64_t row_end = 0; // one past the last row
    std::size_t width = 0;
    int supersample = 1;

    ShadePlan plan;
    bool fast = false;               // false: every pixel the plain way
    const PolarGrid* grid = nullptr; // the cached tables, for the classic geometry

    // Point symmetry (S >= 2): where the samples of pixel (i, j) are exactly the negated samples
    // of pixel (D - i, E - j), D = 2 centre_x and E = 2 centre_y, both pixels come from one pass
    // over the samples of row j (see shade_plan.cpp for the bound). The sample rows then span the
    // columns of both rows: first_column <= 0 to last_column >= width - 1.
    bool mirror = false;
    double twice_y = 0;
    std::size_t columns = 0; // sample columns per row
    std::size_t count = 0;   // the same, padded to whole vectors
    // Where pixel 0 of a row sits in its sample row, and in the reversed sample row of its
    // mirrored partner.
    std::size_t own_offset = 0;
    std::size_t mirror_offset = 0;
    // Each sub-column's sample x, the definition's extended value held as a double.
    std::vector<double> xs;
    // Rows drawn in pairs may take their right-hand columns from the left-hand ones too, whose
    // samples reflected across the vertical axis through the centre are exactly theirs negated
    // in x: column e's reflection is column columns - 1 - e (in both rows' sample order). This
    // many columns, a whole number of vectors, are drawn with their reflections; 0: none.
    std::size_t reflected_columns = 0;

    FinishBounds bounds{};
    // The plain value of a pixel whose samples are all exactly b, scaled as the kernel scales.
    double background_value = 0;
    // One sample per pixel (its value is the sample's), no window: see AngleMemo.
    bool angle_only = false;
    // Set: the draw ends with Stopped at the next row of samples.
    const std::atomic<int>* stop = nullptr;
};

// The sample columns of every row, and whether rows may be drawn in mirrored pairs.
void lay_out_columns(Band& band) {
    const SpiralModel& model = band.model;
    const SpiralParams& p = model.params;
    const int supersample = band.supersample;
    const double twice_x = 2 * model.centre_x;
    band.twice_y = 2 * model.centre_y;
    // The wedge is no point-symmetric window.
    band.mirror = band.fast && !band.grid && supersample > 1 && !p.wedge &&
                  twice_x == ext::floor(twice_x) && ext::fabs(twice_x - (p.width - 1)) <= 8 &&
                  band.twice_y == ext::floor(band.twice_y) &&
                  ext::fabs(band.twice_y - (p.height - 1)) <= 8;
    const auto mirror_x = band.mirror ? static_cast<std::int64_t>(twice_x) : 0;
    const std::int64_t first_column =
        band.mirror ? std::min<std::int64_t>(0, mirror_x - p.width + 1) : 0;
    const std::int64_t last_column =
        band.mirror ? std::max<std::int64_t>(p.width - 1, mirror_x) : p.width - 1;
    band.columns = static_cast<std::size_t>(last_column - first_column + 1);
    band.count = padded(static_cast<std::int32_t>(band.columns));
    band.own_offset = static_cast<std::size_t>(-first_column);
    band.mirror_offset = static_cast<std::size_t>(last_column - mirror_x);

    if (!band.fast || band.grid) return; // the tables hold the samples
    const std::size_t count = band.count;
    const std::size_t columns = band.columns;
    band.xs.resize(count * static_cast<std::size_t>(supersample));
    for (int s = 0; s < supersample; ++s) {
        double* column = band.xs.data() + count * static_cast<std::size_t>(s);
        for (std::size_t e = 0; e < count; ++e) {
            const auto pixel = static_cast<std::int32_t>(
                first_column + static_cast<std::int64_t>(std::min(e, columns - 1)));
            column[e] =
                static_cast<double>(sample_coordinate(pixel, model.centre_x, s, supersample));
        }
    }
    // The pairs hold only where the rounded sample columns are exactly negated.
    for (int s = 0; band.mirror && s < supersample; ++s) {
        const double* column = band.xs.data() + count * static_cast<std::size_t>(s);
        const double* other =
            band.xs.data() + count * static_cast<std::size_t>(supersample - 1 - s);
        for (std::size_t e = 0; band.mirror && e < columns; ++e)
            band.mirror =
                column[e] == -other[columns - 1 - e + band.own_offset - band.mirror_offset];
    }
    // Reflections keep the radius, so every window but the wedge (no mirror with it either).
    if (band.mirror && band.own_offset == band.mirror_offset)
        band.reflected_columns = columns / 2 / lanes * lanes;
}

// Everything the rows of this call share: decided once, before any worker starts.
template <class T>
Band plan_band(const SpiralModel& model, std::int32_t first_row, std::int32_t rows,
               const ShadeKernel* kernel) {
    const SpiralParams& p = model.params;
    Band band(model, kernel);
    band.first_row = first_row;
    band.row_end = std::int64_t{first_row} + rows;
    band.width = static_cast<std::size_t>(p.width);
    band.supersample = p.supersample;
    band.plan = plan_shading(model);
    band.fast = kernel != nullptr && kernel->sample_row != nullptr && band.plan.usable;
    band.grid = band.fast && classic_geometry(model) ? &polar_grid() : nullptr;
    lay_out_columns(band);

    band.bounds = finish_bounds(band.plan, band.supersample, top_of<T>());
    const extended b =
        p.clip ? ext::fmin(ext::fmax(static_cast<extended>(model.background), 0.0L), 1.0L)
               : static_cast<extended>(model.background);
    band.background_value = static_cast<double>(from_plain<T>(b));
    // (A box mean depends on the radius too.)
    band.angle_only = model.phase == PhaseLaw::Radial && band.supersample == 1 &&
                      !band.plan.constants.windowed() && !band.plan.constants.shape.box;
    return band;
}

// The row mirrored with j, drawn with it; -1 where there is none.
std::int32_t mirrored_partner(const Band& band, std::int32_t j) {
    if (!band.mirror) return -1;
    const auto k = static_cast<std::int32_t>(static_cast<std::int64_t>(band.twice_y) - j);
    if (k == j || k < band.first_row || k >= band.row_end) return -1;
    const int supersample = band.supersample;
    const double centre_y = band.model.centre_y;
    for (int t = 0; t < supersample; ++t)
        if (static_cast<double>(sample_coordinate(j, centre_y, t, supersample)) !=
            -static_cast<double>(sample_coordinate(k, centre_y, supersample - 1 - t, supersample)))
            return -1;
    return k;
}

template <class T> T* row_in(std::span<T> out, const Band& band, std::int32_t j) {
    return out.data() + static_cast<std::size_t>(j - band.first_row) * band.width;
}

// A row of parameters the kernels cannot take: every pixel the plain way.
template <class T> std::size_t draw_plain_row(const Band& band, std::int32_t j, T* target) {
    for (std::size_t i = 0; i < band.width; ++i)
        target[i] = from_plain<T>(spiral_pixel_value(band.model, static_cast<std::int32_t>(i), j));
    return band.width;
}

// The kernel's description of a row's samples, with sums in this thread's buffers. Sampling
// starts by storing (first); the mirrored sums are filled only for a row with a partner.
SampleRow sample_row_for(const Band& band, Scratch& buffers, bool with_partner) {
    SampleRow samples{&band.plan.constants};
    samples.count = band.count;
    samples.sum = buffers.sum.data();
    samples.error = buffers.error.data();
    const bool counted = band.plan.constants.counted();
    samples.outside = counted ? buffers.outside.data() : nullptr;
    samples.first = true;
    if (with_partner) {
        samples.mirror_sum = buffers.mirror_sum.data();
        samples.mirror_error = buffers.mirror_error.data();
        samples.mirror_outside = counted ? buffers.mirror_outside.data() : nullptr;
        samples.mirror_odd = band.model.n % 2 != 0;
        if (band.reflected_columns > 0) {
            std::vector<double>* r = buffers.reflected;
            samples.reflected_in_row = {r[0].data(), r[1].data(), counted ? r[2].data() : nullptr};
            samples.reflected_in_partner = {r[3].data(), r[4].data(),
                                            counted ? r[5].data() : nullptr};
        }
    }
    return samples;
}

// How the finishing kernel turns one row of sums of `samples` samples each into output values
// in `values`, listing the doubtful pixels in the thread's buffer. Fused with the shading (one
// sample per pixel), the sums are the samples themselves: sum, error and outside are null.
template <class T>
FinishRow finish_row_for(const Band& band, int samples, const double* sum, const double* error,
                         const double* outside, T* values, Scratch& buffers) {
    return FinishRow{sum,
                     error,
                     band.count,
                     static_cast<double>(samples),
                     static_cast<unsigned>(samples),
                     top_of<T>(),
                     band.bounds.base,
                     band.bounds.per_error,
                     format_of<T>(),
                     values,
                     buffers.doubtful.data(),
                     outside,
                     band.background_value};
}

// One row of output values, padded, in this thread's buffers.
template <class T> T* row_values(Scratch& buffers) {
    return reinterpret_cast<T*>(buffers.values.data());
}

// Classic geometry: the row's radius, log radius and angle come from the tables, and the kernel
// shades and finishes in one pass (one sample per pixel). Returns how many pixels it listed as
// doubtful.
template <class T> std::size_t shade_table_row(const Band& band, std::int32_t j, Scratch& buffers) {
    SampleRow samples = sample_row_for(band, buffers, false);
    const std::size_t at = PolarGrid::index(0, j);
    samples.radius = band.grid->radius + at;
    samples.log_radius = band.grid->log_radius + at;
    samples.angle = band.grid->angle + at;
    return band.kernel->shade_row(samples, finish_row_for(band, 1, nullptr, nullptr, nullptr,
                                                          row_values<T>(buffers), buffers));
}

// One sample row with reflections: the left-hand columns with all four mirrors, then the columns
// between them and their reflections with the point mirror only. The second call's last vector
// may run past its columns into those the reflections fill later (place_reflections).
void shade_reflected_sample_row(const Band& band, const SampleRow& samples) {
    const std::size_t left = band.reflected_columns;
    SampleRow reflected = samples;
    reflected.count = left;
    band.kernel->sample_row(reflected);

    SampleRow middle = samples;
    middle.reflected_in_row = {};
    middle.reflected_in_partner = {};
    middle.count = padded(static_cast<std::int32_t>(band.columns - 2 * left));
    middle.x += left;
    middle.sum += left;
    middle.error += left;
    middle.mirror_sum += left;
    middle.mirror_error += left;
    if (middle.outside) {
        middle.outside += left;
        middle.mirror_outside += left;
    }
    band.kernel->sample_row(middle);
}

// The reflected sums to their pixels: column e's reflection in this row is column columns - 1 -
// e; in the mirrored row, whose sums are reversed before finishing, index columns - 1 - e too.
void place_reflections(const Band& band, const SampleRow& samples) {
    const std::size_t last = band.columns - 1;
    auto place = [&](const SampleSums& from, double* sum, double* error, double* outside) {
        for (std::size_t e = 0; e < band.reflected_columns; ++e) {
            sum[last - e] = from.sum[e];
            error[last - e] = from.error[e];
            if (outside) outside[last - e] = from.outside[e];
        }
    };
    place(samples.reflected_in_row, samples.sum, samples.error, samples.outside);
    place(samples.reflected_in_partner, samples.mirror_sum, samples.mirror_error,
          samples.mirror_outside);
}

// The S x S sample rows of pixel row j through the kernel, summed per pixel into `samples`
// (and per pixel of the mirrored row, where it has one). On the fly, these two passes (sample,
// then finish) measured faster than the fused one.
void shade_sample_rows(const Band& band, std::int32_t j, SampleRow& samples) {
    const int supersample = band.supersample;
    for (int t = 0; t < supersample; ++t) {
        // A wide row of many samples takes long: a stop is seen within it.
        if (band.stop != nullptr && band.stop->load(std::memory_order_relaxed) != 0)
            throw Stopped();
        samples.y = static_cast<double>(sample_coordinate(j, band.model.centre_y, t, supersample));
        for (int s = 0; s < supersample; ++s) {
            samples.x = band.xs.data() + band.count * static_cast<std::size_t>(s);
            if (samples.reflected_in_row.sum) {
                shade_reflected_sample_row(band, samples);
            } else {
                band.kernel->sample_row(samples);
            }
            samples.first = false;
        }
    }
    if (samples.reflected_in_row.sum) place_reflections(band, samples);
}

// Rounds one row of sums into the row's output values and lists the pixels too close to a
// rounding boundary for their bound. Returns how many it listed.
template <class T>
std::size_t finish_and_list_doubtful(const Band& band, const double* sum, const double* error,
                                     const double* outside, Scratch& buffers) {
    return band.kernel->finish_row(finish_row_for(band, band.supersample * band.supersample, sum,
                                                  error, outside, row_values<T>(buffers), buffers));
}

// Recomputes with the plain definition the listed pixels of row j whose value sits at
// values[offset + i]; entries outside the row (the partner's columns, padding) are passed over.
// Returns how many were recomputed.
template <class T>
std::size_t recompute_doubtful(const Band& band, std::int32_t j, const std::uint32_t* doubtful,
                               std::size_t doubtful_count, std::size_t offset, T* values,
                               AngleMemo<T>& memo) {
    const SpiralModel& model = band.model;
    const PolarGrid* grid = band.grid;
    std::size_t recomputed = 0;
    for (std::size_t d = 0; d < doubtful_count; ++d) {
        const std::uint32_t e = doubtful[d];
        if (e < offset) continue; // a column of the partner row only
        const std::size_t i = e - offset;
        if (i >= band.width) break; // padding lanes come last
        const auto column = static_cast<std::int32_t>(i);
        ++recomputed;
        if (band.angle_only) {
            // The tables hold the plain code's own r and theta.
            const extended x = sample_coordinate(column, model.centre_x, 0, 1);
            const extended y = sample_coordinate(j, model.centre_y, 0, 1);
            const std::size_t at = grid ? PolarGrid::index(column, j) : 0;
            const double r = grid ? grid->radius[at] : spiral_radius(x, y);
            if (r != 0) {
                const double angle = grid ? grid->angle[at] : spiral_angle(x, y);
                values[e] = memo.value(
                    angle, [&] { return from_plain<T>(spiral_sample_value(model, r, angle)); });
                continue;
            }
        }
        values[e] = from_plain<T>(spiral_pixel_value(model, column, j));
    }
    return recomputed;
}

// The last step of a row: its doubtful pixels the plain way, then the row's `width` values from
// `offset` on into the output. Returns how many pixels were recomputed.
template <class T>
std::size_t recompute_and_store_row(const Band& band, std::int32_t j, std::size_t doubtful,
                                    std::size_t offset, T* into, Scratch& buffers,
                                    AngleMemo<T>& memo) {
    T* values = row_values<T>(buffers);
    const std::size_t recomputed =
        recompute_doubtful(band, j, buffers.doubtful.data(), doubtful, offset, values, memo);
    std::memcpy(into, values + offset, band.width * sizeof(T));
    return recomputed;
}

// Pixel row j through the vector kernels, with its mirrored partner where it has one. Returns
// how many pixels (of both rows) were recomputed the plain way.
template <class T>
std::size_t draw_shaded_row(const Band& band, std::int32_t j, std::span<T> out, Scratch& buffers,
                            AngleMemo<T>& memo) {
    const std::int32_t partner = mirrored_partner(band, j);
    if (partner >= 0 && partner < j) return 0; // drawn with its partner

    if (band.grid)
        return recompute_and_store_row(band, j, shade_table_row<T>(band, j, buffers), 0,
                                       row_in(out, band, j), buffers, memo);

    SampleRow samples = sample_row_for(band, buffers, partner >= 0);
    shade_sample_rows(band, j, samples);
    std::size_t recomputed = recompute_and_store_row(
        band, j,
        finish_and_list_doubtful<T>(band, samples.sum, samples.error, samples.outside, buffers),
        band.own_offset, row_in(out, band, j), buffers, memo);
    if (partner >= 0) {
        // Reversed, pixel i of the mirrored row comes at mirror_offset + i.
        const std::size_t columns = band.columns;
        std::reverse(samples.mirror_sum, samples.mirror_sum + columns);
        std::reverse(samples.mirror_error, samples.mirror_error + columns);
        if (samples.mirror_outside)
            std::reverse(samples.mirror_outside, samples.mirror_outside + columns);
        recomputed += recompute_and_store_row(
            band, partner,
            finish_and_list_doubtful<T>(band, samples.mirror_sum, samples.mirror_error,
                                        samples.mirror_outside, buffers),
            band.mirror_offset, row_in(out, band, partner), buffers, memo);
    }
    return recomputed;
}

template <class T>
RasterStats draw(const SpiralModel& model, std::int32_t first_row, std::int32_t rows,
                 std::span<T> out, const ShadeKernel* kernel,
                 const std::atomic<int>* stop = nullptr) {
    check(model, first_row, rows, out.size());
    if (rows == 0) return {};
    Band planned = plan_band<T>(model, first_row, rows, kernel);
    planned.stop = stop;
    const Band& band = planned;

    // Parts of about 5000 samples (ten rows of the classic picture), at least one row each.
    const std::size_t samples_per_row =
        band.columns * static_cast<std::size_t>(band.supersample * band.supersample);
    const std::size_t rows_per_part = std::max<std::size_t>(1, 5000 / samples_per_row);
    const std::size_t total_rows = static_cast<std::size_t>(rows);
    const std::size_t parts = (total_rows + rows_per_part - 1) / rows_per_part;
    std::vector<std::size_t> recomputed(parts, 0);

    auto task = [&](std::size_t part) {
        Scratch& buffers = scratch(band.count);
        AngleMemo<T> memo; // shared by the part's rows: a ray crosses each of them
        const std::size_t row_end = std::min(total_rows, (part + 1) * rows_per_part);
        for (std::size_t row = part * rows_per_part; row < row_end; ++row) {
            const auto j = static_cast<std::int32_t>(first_row + static_cast<std::int64_t>(row));
            if (stop != nullptr && stop->load(std::memory_order_relaxed) != 0) throw Stopped();
            recomputed[part] += band.fast ? draw_shaded_row(band, j, out, buffers, memo)
                                          : draw_plain_row(band, j, row_in(out, band, j));
        }
    };
    WorkerPool::shared().run(parts, task);

    RasterStats stats{band.fast, 0};
    for (std::size_t n : recomputed)
        stats.recomputed += n;
    return stats;
}

} // namespace

#if defined(__x86_64__)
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
#else
namespace {
void spread_plain(const std::uint8_t* grey, std::uint8_t* rgb, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = grey[i];
}
} // namespace

// No vector kernel for this processor yet: every pixel the plain way, which gives the same values.
std::span<const ShadeKernel> supported_kernels() {
    static const ShadeKernel plain{"plain", nullptr, nullptr, nullptr, spread_plain};
    return {&plain, 1};
}
#endif

const ShadeKernel& chosen_kernel() {
    const char* wanted = std::getenv("KESTRAVEL_KERNEL");
    const std::span<const ShadeKernel> kernels = supported_kernels();
    if (wanted == nullptr || *wanted == '\0') return kernels.front();
    std::string names;
    for (const ShadeKernel& kernel : kernels) {
        if (std::string_view(kernel.name) == wanted) return kernel;
        names += names.empty() ? "" : ", ";
        names += kernel.name;
    }
    throw Error("KESTRAVEL_KERNEL is '" + std::string(wanted) +
                "', a kernel this processor cannot run (it runs " + names + ")");
}

void draw_rows(const SpiralModel& model, std::int32_t first_row, std::int32_t rows,
               std::span<std::uint8_t> out, const std::atomic<int>* stop) {
    (void)draw(model, first_row, rows, out, &chosen_kernel(), stop);
}
void draw_rows(const SpiralModel& model, std::int32_t first_row, std::int32_t rows,
               std::span<std::uint16_t> out, const std::atomic<int>* stop) {
    (void)draw(model, first_row, rows, out, &chosen_kernel(), stop);
}
void draw_rows(const SpiralModel& model, std::int32_t first_row, std::int32_t rows,
               std::span<float> out, const std::atomic<int>* stop) {
    (void)draw(model, first_row, rows, out, &chosen_kernel(), stop);
}
void draw_rows(const SpiralModel& model, std::int32_t first_row, std::int32_t rows,
               std::span<double> out, const std::atomic<int>* stop) {
    (void)draw(model, first_row, rows, out, &chosen_kernel(), stop);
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
RasterStats draw_rows_with(const SpiralModel& model, std::int32_t first_row, std::int32_t rows,
                           std::span<double> out, const ShadeKernel& kernel) {
    return draw(model, first_row, rows, out, &kernel);
}

} // namespace kestravel
