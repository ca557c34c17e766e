#include "grating/spiral/windows.hpp"

#include "grating/checked_math.hpp"
#include "grating/rounded_math.hpp"

#include <cmath>

namespace kestravel {

long double gauss_window(double sigma, double r) {
    const long double r2 = static_cast<long double>(r) * r;
    const long double s2 = static_cast<long double>(sigma) * sigma;
    return rounded::exp(-(r2 / (2.0L * s2)));
}

long double wedge_distance(double centre, double theta) {
    const long double screen = -static_cast<long double>(theta) * 180.0L / fp::pi;
    const long double turned = std::fabs(std::fmod(screen - std::fmod(centre, 360.0), 360.0L));
    return turned > 180 ? 360 - turned : turned;
}

long double wedge_window(const Wedge& wedge, double theta) {
    const long double d = wedge_distance(wedge.angle, theta);
    const long double edge = wedge.edge;
    const long double t = d - (static_cast<long double>(wedge.width) / 2 - edge);
    if (t <= 0) return 1;
    if (t >= edge) return 0;
    return 0.5L * (1 + rounded::cos(fp::pi * t / edge));
}

} // namespace kestravel
