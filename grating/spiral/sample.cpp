/*
 * Computes a spiral's pixels directly from the model, one sample at a time. A pixel is split into
 * a grid of sub-samples; each gets coordinates, then a radius and angle narrowed to double, and
 * then a value or a window weight. The value blends the luminance at the sample's phase with the
 * background by that weight. Pixel values and window weights share one averaging routine, so both
 * use identical sample positions.
 */
#include "grating/spiral/sample.hpp"

#include "grating/checked_math.hpp"
#include "grating/rounded_math.hpp"
#include "grating/spiral/profile.hpp"
#include "grating/spiral/windows.hpp"

#include <cmath>

namespace kestravel {
namespace {

using fp::pi;

// A raised cosine across an edge of width e: 1 at distance d = 0 from the side where it is 1,
// 0 at d = e. A zero width is a step.
extended raised_cosine(extended d, extended e) {
    // Testing both ends first means the division runs only for 0 < d < e, so a zero width never
    // divides by zero.
    if (d <= 0) return 1;
    if (d >= e) return 0;
    return 0.5L * (1 + rounded::cos(pi * d / e));
}

// 0 for r <= start, 1 for r >= start + edge.
extended rising(double r, extended start, extended edge) {
    // This test keeps r == start at 0 even for a zero edge, where the cosine's d = 0 would give 1.
    if (r <= start) return 0;
    return raised_cosine(start + edge - r, edge);
}

} // namespace

extended sample_coordinate(std::int32_t pixel, double centre, int sub, int supersample) {
    // With supersample 4 the samples lie at -0.375, -0.125, 0.125 and 0.375 from the pixel's own
    // coordinate.
    const extended offset = (sub + 0.5L) / supersample;
    return static_cast<extended>(pixel) - centre + offset - 0.5L;
}

double spiral_radius(extended x, extended y) {
    return static_cast<double>(ext::sqrt(x * x + y * y));
}

double spiral_angle(extended x, extended y) {
    // Angles run from -pi/2 to 3pi/2, and x = 0 is handled apart because y / x would divide by
    // zero.
    if (x > 0) return static_cast<double>(rounded::atan(y / x));
    if (x < 0) return static_cast<double>(rounded::atan(y / x) + pi);
    return y > 0 ? 1.5707963267948966 : 4.71238898038469;
}

extended spiral_window(const SpiralModel& model, double r) {
    const SpiralParams& p = model.params;
    extended w = 1;
    if (p.aperture) {
        const extended edge = p.aperture->edge;
        if (r >= p.aperture->radius) return 0;
        // With radius 100 and edge 3, the weight is 1 up to 97, 0.5 at 98.5 and 0 from 100.
        w *= raised_cosine(r - (p.aperture->radius - edge), edge);
    }
    if (p.inner) w *= rising(r, p.inner->radius, p.inner->edge);
    if (model.alias_radius) w *= rising(r, *model.alias_radius, p.fade_edge);
    return w;
}

extended spiral_window_weight(const SpiralModel& model, double r, double theta) {
    extended w = spiral_window(model, r);
    if (model.params.gauss) w *= gauss_window(*model.params.gauss, r);
    if (model.params.wedge) w *= wedge_window(*model.params.wedge, theta);
    return w;
}

extended spiral_sample_value(const SpiralModel& model, double r, double theta) {
    extended luminance = 0;
    // The logarithm has no finite value at r = 0, so the luminance stays 0 there and only the
    // window blends in background.
    if (r != 0) {
        const extended turn = static_cast<extended>(model.n) * theta;
        extended psi = 0;
        switch (model.phase) {
        case PhaseLaw::Logarithmic:
            psi = rounded::ln(r / static_cast<extended>(model.a)) * (1.0L / model.k) + turn +
                  model.phase0;
            break;
        case PhaseLaw::Archimedean:
            psi = r / static_cast<extended>(model.a) + turn + model.phase0;
            break;
        case PhaseLaw::Radial:
            psi = turn + model.phase0;
            break;
        }
        luminance = model.mean * (1 + model.contrast * profile_at(model, psi, r));
    }
    const extended w = spiral_window_weight(model, r, theta);
    extended v = w * luminance + (1 - w) * model.background;
    // Clipping follows the blend and precedes the pixel's averaging, so it limits each sample
    // rather than the mean.
    if (model.params.clip) v = ext::fmin(ext::fmax(v, 0.0L), 1.0L);
    return v;
}

namespace {

// The mean of f(r, theta) over pixel (i, j)'s S x S samples, summed in the extended format.
template <class PerSample>
extended pixel_mean(const SpiralModel& model, std::int32_t i, std::int32_t j, PerSample f) {
    const int s_count = model.params.supersample;
    extended sum = 0;
    for (int t = 0; t < s_count; ++t) {
        const extended y = sample_coordinate(j, model.centre_y, t, s_count);
        for (int s = 0; s < s_count; ++s) {
            const extended x = sample_coordinate(i, model.centre_x, s, s_count);
            const double r = spiral_radius(x, y);
            sum += f(r, r == 0 ? 0.0 : spiral_angle(x, y));
        }
    }
    return sum / (s_count * s_count);
}

} // namespace

extended spiral_pixel_value(const SpiralModel& model, std::int32_t i, std::int32_t j) {
    return pixel_mean(model, i, j,
                      [&](double r, double theta) { return spiral_sample_value(model, r, theta); });
}

extended spiral_pixel_window_weight(const SpiralModel& model, std::int32_t i, std::int32_t j) {
    return pixel_mean(
        model, i, j, [&](double r, double theta) { return spiral_window_weight(model, r, theta); });
}

std::uint16_t quantised(extended v, int bits) {
    const extended top = bits == 8 ? 255.0L : 65535.0L;
    // The value must already lie in [0, 1] to fit the integer; 0.5 at 8 bits is 127.5, which
    // rounds to 128.
    return static_cast<std::uint16_t>(ext::nearbyint(v * top));
}

} // namespace kestravel
