#include "app/designer/overlays.hpp"

#include "grating/error.hpp"

namespace kestravel::designer {
namespace {

// r_alpha, where the local frequency reaches max-frequency: the model's fade radius unless
// --fade-radius moved it, and then the core's radius for the same stimulus without it.
std::optional<double> alias_radius_of(const SpiralModel& model) {
    if (!model.params.fade_radius) return model.alias_radius;
    SpiralParams params = model.params;
    params.fade_radius.reset();
    try {
        return resolve(params).alias_radius;
    } catch (const Error&) {
        return std::nullopt;
    }
}

} // namespace

OverlayShapes overlay_shapes(const SpiralModel& model) {
    const SpiralParams& p = model.params;
    OverlayShapes shapes;
    // Pixel i's centre, at image coordinate i + 1/2, is at x = i - cx.
    shapes.centre_x = model.centre_x + 0.5;
    shapes.centre_y = model.centre_y + 0.5;
    if (model.alias_radius) {
        if (const auto alias = alias_radius_of(model))
            shapes.circles.push_back({Overlay::Fade, *alias, false, true});
        if (p.fade_radius) shapes.circles.push_back({Overlay::Fade, *model.alias_radius, true});
        shapes.circles.push_back({Overlay::Fade, *model.alias_radius + p.fade_edge, false});
    }
    if (p.aperture) {
        shapes.circles.push_back({Overlay::Edges, p.aperture->radius, false});
        shapes.circles.push_back({Overlay::Edges, p.aperture->radius - p.aperture->edge, true});
    }
    if (p.inner) {
        shapes.circles.push_back({Overlay::Edges, p.inner->radius, false});
        shapes.circles.push_back({Overlay::Edges, p.inner->radius + p.inner->edge, true});
    }
    if (p.gauss) shapes.circles.push_back({Overlay::Gauss, *p.gauss, false});
    if (p.wedge && p.wedge->width < 360) {
        const double half = p.wedge->width / 2;
        for (const double side : {-1.0, 1.0}) {
            shapes.rays.push_back({Overlay::Wedge, p.wedge->angle + side * half, false});
            if (p.wedge->edge > 0)
                shapes.rays.push_back(
                    {Overlay::Wedge, p.wedge->angle + side * (half - p.wedge->edge), true});
        }
    }
    return shapes;
}

} // namespace kestravel::designer
