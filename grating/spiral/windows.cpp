/*
 * Computes the weights from a sample's polar coordinates; wedge_window takes its angle from
 * wedge_distance and compares it with the wedge's half width.
 */
#include "grating/spiral/windows.hpp"

#include "grating/checked_math.hpp"
#include "grating/rounded_math.hpp"

#include <cmath>

namespace kestravel {

extended gauss_window(double sigma, double r) {
    const extended r2 = static_cast<extended>(r) * r;
    const extended s2 = static_cast<extended>(sigma) * sigma;
    return rounded::exp(-(r2 / (2.0L * s2)));
}

extended wedge_distance(double centre, double theta) {
    const extended screen = -static_cast<extended>(theta) * 180.0L / fp::pi;
    // The fold takes the short way round: centre 350 and screen angle 10 differ by 340, which
    // becomes 20.
    const extended turned = ext::fabs(ext::fmod(screen - std::fmod(centre, 360.0), 360.0L));
    return turned > 180 ? 360 - turned : turned;
}

extended wedge_window(const Wedge& wedge, double theta) {
    const extended d = wedge_distance(wedge.angle, theta);
    const extended edge = wedge.edge;
    const extended t = d - (static_cast<extended>(wedge.width) / 2 - edge);
    // With an edge of 0 one of these two tests always returns, so the division by edge is not
    // reached. For width 60 and edge 10, a distance of 25 gives t = 5 and a weight of 0.5.
    if (t <= 0) return 1;
    if (t >= edge) return 0;
    return 0.5L * (1 + rounded::cos(fp::pi * t / edge));
}

} // namespace kestravel
