#include "grating/spiral/local_frequency_map.hpp"

#include "grating/checked_math.hpp"
#include "grating/raster/detail/worker_pool.hpp"
#include "grating/rounded_math.hpp"

#include <cmath>
#include <limits>

namespace kestravel {
namespace {

// grad psi times r^2 (a positive factor, so the same direction): with theta turning from +x
// towards +y (down), grad theta = (-y, x) / r^2 and grad r = (x, y) / r.
//   logarithmic: d psi / d r = 1 / (k r); archimedean: 1 / a; radial: 0.
// |grad psi| = sqrt(radial_rate^2 + n^2 / r^2).
template <class F> struct Gradient {
    F frequency; // cycles per pixel (per degree with ppd)
    F direction; // degrees, (-180, 180]
};

template <class F> Gradient<F> gradient_at(const SpiralModel& model, F x, F y, F ppd_scale, F pi) {
    const F n = static_cast<F>(model.n);
    const F r = ext::sqrt(x * x + y * y);
    if (r == 0) {
        const F nan = std::numeric_limits<F>::quiet_NaN();
        return {nan, nan};
    }
    F radial_times_r = 0; // d psi / d r times r
    switch (model.phase) {
    case PhaseLaw::Logarithmic:
        radial_times_r = F(1) / static_cast<F>(model.k);
        break;
    case PhaseLaw::Archimedean:
        radial_times_r = r / static_cast<F>(model.a);
        break;
    case PhaseLaw::Radial:
        break;
    }
    const F gx = x * radial_times_r - n * y;
    const F gy = y * radial_times_r + n * x;
    const F magnitude = ext::sqrt(radial_times_r * radial_times_r + n * n) / r;
    // Up on the screen is -y.
    F direction = rounded::atan2(-gy, gx) * (F(180) / pi);
    if (direction <= -180) direction = 180;
    return {magnitude / (2 * pi) * ppd_scale, direction};
}

} // namespace

LocalFrequency local_frequency_at(const SpiralModel& model, extended x, extended y) {
    const extended scale = model.ppd ? static_cast<extended>(*model.ppd) : 1.0L;
    const Gradient<extended> g = gradient_at<extended>(model, x, y, scale, fp::pi);
    return {g.frequency, g.direction};
}

void local_frequency_map(const SpiralModel& model, std::span<float> out) {
    const std::size_t width = static_cast<std::size_t>(model.params.width);
    const std::size_t height = static_cast<std::size_t>(model.params.height);
    const std::size_t plane = width * height;
    const double scale = model.ppd ? *model.ppd : 1.0;
    constexpr std::size_t rows_per_part = 16;
    auto task = [&](std::size_t part) {
        const std::size_t end = std::min(height, (part + 1) * rows_per_part);
        for (std::size_t j = part * rows_per_part; j < end; ++j) {
            const double y = static_cast<double>(j) - model.centre_y;
            float* frequency = out.data() + j * width;
            float* direction = frequency + plane;
            for (std::size_t i = 0; i < width; ++i) {
                const double x = static_cast<double>(i) - model.centre_x;
                const Gradient<double> g = gradient_at<double>(model, x, y, scale, M_PI);
                frequency[i] = static_cast<float>(g.frequency);
                // The doubles' angle is off by a few 1e-14 degrees at most (|grad psi| bounds
                // each term of its components): closer to 0 than 1e-6 degrees, a float's ulp
                // could be smaller than that, so the extended formula decides there.
                float d = static_cast<float>(g.direction);
                if (ext::fabs(g.direction) < 1e-6)
                    d = static_cast<float>(
                        local_frequency_at(model, static_cast<extended>(i) - model.centre_x,
                                           static_cast<extended>(j) - model.centre_y)
                            .direction);
                // A direction just below -180 rounds to -180 as a float: that is 180.
                direction[i] = d == -180.0f ? 180.0f : d;
            }
        }
    };
    WorkerPool::shared().run((height + rows_per_part - 1) / rows_per_part, task);
}

} // namespace kestravel
