/*
 * Turns a grid position into a grey: the offset from the centre gives radius and angle, the phase
 * law combines them into psi, and its sine is scaled to 0..255. Radius and angle are rounded to
 * doubles before psi is formed.
 */
#include "grating/classic/sample.hpp"

#include "grating/checked_math.hpp"

namespace kestravel {

using namespace fp;

double sample_radius(int i, int j) {
    const int x = i - grid_centre;
    const int y = j - grid_centre;
    return to_double(sqrt(static_cast<extended>(x * x + y * y)));
}

double sample_angle(int i, int j) {
    const int x = i - grid_centre;
    const int y = j - grid_centre;
    if (x > 0) return to_double(arctan(div(y, x)));
    // arctan spans only -pi/2 to pi/2, so the left half is shifted by pi.
    if (x < 0) return to_double(add(arctan(div(y, x)), pi));
    return y > 0 ? 1.5707963267948966 : 4.71238898038469;
}

std::uint8_t grey_from_polar(const RasterParams& params, double r, double theta) {
    extended psi = 0;
    switch (params.law) {
    case PhaseLaw::Archimedean:
        psi = add(div(r, params.a), mul(params.n, theta));
        break;
    case PhaseLaw::Radial:
        psi = mul(params.n, theta);
        break;
    case PhaseLaw::Logarithmic: {
        const extended log_term = ln(div(r, params.a));
        psi = add(mul(log_term, div(1.0L, params.k)), mul(params.n, theta));
        break;
    }
    }
    return static_cast<std::uint8_t>(round64(mul(div(add(sin(psi), 1.0L), 2.0L), 255.0L)));
}

std::uint8_t grey_at(const RasterParams& params, int i, int j) {
    const double r = sample_radius(i, j);
    // The centre has no angle, and the logarithmic law would take ln(0) there.
    if (r == 0.0) return 0;
    return grey_from_polar(params, r, sample_angle(i, j));
}

} // namespace kestravel
