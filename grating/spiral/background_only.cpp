#include "grating/spiral/background_only.hpp"

#include "grating/spiral/frame_sequence.hpp"
#include "grating/spiral/sample.hpp"
#include "grating/spiral/windows.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace kestravel {
namespace {

// A weight no greater than this leaves a sample at the background, to within a 16-bit step.
constexpr extended least_weight = 1.0L / (1 << 17);

// The weight of the windows that depend on the radius alone: aperture, inner edge, centre fade,
// Gaussian envelope.
extended radial_weight(const SpiralModel& model, double r) {
    extended w = spiral_window(model, r);
    if (model.params.gauss) w *= gauss_window(*model.params.gauss, r);
    return w;
}

// The radii where a radial window starts or stops changing, and those just inside them.
std::vector<double> window_radii(const SpiralModel& model) {
    const SpiralParams& p = model.params;
    std::vector<double> radii;
    const auto add = [&](double r) {
        if (!ext::isfinite(r)) return;
        radii.push_back(r);
        radii.push_back(std::nextafter(r, 0.0));
        radii.push_back(std::nextafter(r, std::numeric_limits<double>::infinity()));
    };
    if (p.aperture) {
        add(p.aperture->radius);
        add(p.aperture->radius - p.aperture->edge);
    }
    if (p.inner) {
        add(p.inner->radius);
        add(p.inner->radius + p.inner->edge);
    }
    if (model.alias_radius) {
        add(*model.alias_radius);
        add(*model.alias_radius + p.fade_edge);
    }
    return radii;
}

struct Extent {
    extended first = 0, last = 0; // the sample coordinates of the first and last samples
};

Extent extent(std::int32_t pixels, double centre, int supersample) {
    return {sample_coordinate(0, centre, 0, supersample),
            sample_coordinate(pixels - 1, centre, supersample - 1, supersample)};
}

// The greatest radial weight over the radii the picture's samples span: at each place a window
// changes, and closely between them.
extended greatest_radial_weight(const SpiralModel& model) {
    const int s = model.params.supersample;
    const Extent x = extent(model.params.width, model.centre_x, s);
    const Extent y = extent(model.params.height, model.centre_y, s);
    const auto nearest = [](const Extent& e) {
        return e.first > 0 ? e.first : e.last < 0 ? e.last : 0.0L;
    };
    const auto farthest = [](const Extent& e) { return std::max(-e.first, e.last); };
    const double low = spiral_radius(nearest(x), nearest(y));
    const double high = spiral_radius(farthest(x), farthest(y));
    std::vector<double> radii = {low, high};
    for (const double r : window_radii(model))
        if (r > low && r < high) radii.push_back(r);
    std::sort(radii.begin(), radii.end());
    extended most = 0;
    constexpr int between = 64;
    for (std::size_t i = 0; i < radii.size(); ++i) {
        most = std::max(most, radial_weight(model, radii[i]));
        if (i + 1 == radii.size()) break;
        for (int step = 1; step < between; ++step)
            most = std::max(
                most, radial_weight(model, radii[i] + (radii[i + 1] - radii[i]) * step / between));
    }
    return most;
}

// 0 to count - 1 from `middle` outward: middle, middle - 1, middle + 1, ...
std::vector<std::int32_t> outward(std::int32_t count, double middle) {
    const auto start = static_cast<std::int64_t>(
        std::clamp(ext::floor(middle), 0.0, static_cast<double>(count - 1)));
    std::vector<std::int32_t> order = {static_cast<std::int32_t>(start)};
    order.reserve(static_cast<std::size_t>(count));
    for (std::int64_t step = 1; static_cast<std::int64_t>(order.size()) < count; ++step) {
        if (start - step >= 0) order.push_back(static_cast<std::int32_t>(start - step));
        if (start + step < count) order.push_back(static_cast<std::int32_t>(start + step));
    }
    return order;
}

// Whether any sample of the picture has a window weight above `least`, wedge included.
// Examined from the centre outward, where a visible part is soonest found; a picture with none
// is examined whole.
bool some_sample_weighs(const SpiralModel& model, extended least) {
    const int s = model.params.supersample;
    const std::vector<std::int32_t> columns = outward(model.params.width, model.centre_x);
    for (const std::int32_t j : outward(model.params.height, model.centre_y))
        for (int t = 0; t < s; ++t) {
            const extended y = sample_coordinate(j, model.centre_y, t, s);
            for (const std::int32_t i : columns)
                for (int u = 0; u < s; ++u) {
                    const extended x = sample_coordinate(i, model.centre_x, u, s);
                    const double r = spiral_radius(x, y);
                    const extended radial = radial_weight(model, r);
                    if (radial <= least) continue;
                    if (!model.params.wedge) return true;
                    const double theta = r == 0 ? 0.0 : spiral_angle(x, y);
                    if (radial * wedge_window(*model.params.wedge, theta) > least) return true;
                }
        }
    return false;
}

// No sample's window weight exceeds `least`. The bound over the radii settles most pictures at
// once; the samples themselves settle the rest (a wedge, or a ring narrower than the samples'
// spacing), a visible picture within its first rows.
bool windows_hide_everything(const SpiralModel& model, extended least) {
    return greatest_radial_weight(model) <= least || !some_sample_weighs(model, least);
}

// A contrast so small that no sample's contrast times window weight exceeds least_weight: the
// grating is there, too faint for any value to show it. Contrast 0 is a blank frame asked for.
bool contrast_hides_everything(const SpiralModel& model) {
    const extended contrast = ext::fabs(static_cast<extended>(model.contrast));
    if (contrast == 0 || contrast >= 1) return false;
    return windows_hide_everything(model, least_weight / contrast);
}

} // namespace

std::vector<Refusal> background_only(const SpiralModel& model) {
    const SpiralParams& p = model.params;
    std::vector<Refusal> found;
    const auto warn = [&](const char* key, const char* sentence) {
        found.push_back({key, RefusalKind::Unreachable, sentence, {}});
    };
    if (p.aperture && p.aperture->radius == 0)
        warn("aperture", "{aperture:R} is 0: the picture is only the background");
    else if (p.aperture && p.inner && p.inner->radius >= p.aperture->radius)
        warn("inner", "{inner:R} is at or beyond {aperture:R}: the picture is only the background");
    if (model.phase == PhaseLaw::Radial && model.n == 0)
        warn("n", "radial bars with {n} 0 have no arms: the picture is one flat value");
    if (!found.empty()) return found;
    if (windows_hide_everything(model, least_weight))
        warn("", "no pixel's window weight exceeds 1/2^17: the picture is only the background");
    else if (contrast_hides_everything(model))
        warn("contrast", "{contrast} times any pixel's window weight is at most 1/2^17: the "
                         "picture shows no grating");
    return found;
}

std::vector<Refusal> frame_background_only(const StimulusJob& stimulus, const SpiralModel& first,
                                           std::int32_t frame) {
    if (frame == 0 || !window_turns(stimulus)) return background_only(first);
    SpiralModel model = frame_model(stimulus, first, frame, frame_phase(stimulus, frame));
    model.contrast = first.contrast;
    return background_only(model);
}

} // namespace kestravel
