#pragma once
// Where the model puts the things a designer checks by eye: the centre, the alias radius, the
// centre fade's radius (r_alpha or --fade-radius) and its edge, the aperture's and the inner edge's
// circles, the wedge's sides and the Gaussian's sigma. In image coordinates: pixel (i, j) covers
// [i, i + 1) x [j, j + 1).

#include "grating/spiral/model.hpp"

#include <vector>

namespace kestravel::designer {

enum class Overlay {
    Centre = 1,
    Fade = 2,  // the alias radius, the fade's radius (--fade-radius) and its edge
    Edges = 4, // the aperture's and the inner edge's circles
    Wedge = 8,
    Gauss = 16,
    PixelGrid = 32, // at 8x and above
};
inline constexpr int all_overlays = 63;

struct OverlayCircle {
    Overlay overlay;
    double radius;      // image pixels, around the centre
    bool inner;         // the inside of an edge (dashed), or where a window reaches its end
    bool alias = false; // the alias radius r_alpha itself, drawn in a colour of its own
};

struct OverlayRay {
    Overlay overlay;
    double degrees; // counter-clockwise on the screen from the rightward horizontal
    bool inner;
};

struct OverlayShapes {
    double centre_x = 0, centre_y = 0; // the model's r = 0
    std::vector<OverlayCircle> circles;
    std::vector<OverlayRay> rays;
};

OverlayShapes overlay_shapes(const SpiralModel& model);

} // namespace kestravel::designer
