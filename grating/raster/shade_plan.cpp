#include "grating/raster/shade_plan.hpp"

#include <cmath>

namespace kestravel {
namespace {

// Largest values over the in-picture samples: radius sqrt(250^2 + 250^2), its logarithm, and the
// angle 3*pi/2 (angles lie in (-pi/2, 3*pi/2]).
constexpr double radius_max = 353.6;
constexpr double log_radius_max = 5.87;
constexpr double angle_max = 4.713;

constexpr double u = 0x1p-53; // unit roundoff of a double (extended: 2^-64, 2048 times smaller)

// Beyond this the vector sine leaves its documented argument range; the bound below is also far
// above 0.5 long before, so such draws never reach it.
constexpr double psi_max_allowed = 1e14;

// How much larger than the derived error the accepted distance from a rounding boundary is.
constexpr double safety = 4;

} // namespace

// The error bound. The plain code computes, in extended precision (unit roundoff u_E = 2^-64),
//   psi_L = ln(r / a) * (1 / k) + n * theta   (or r / a + n * theta, or n * theta),
// then v_L = (sinl(psi_L) + 1) / 2 * 255 and rounds v_L. The kernels compute v_D in double
// (u = 2^-53). With psi = the exact real value of that formula on the stored doubles r, theta,
// a, k, and S = |ln r| + |ln a|:
//
// Logarithmic: log_radius and ln a are logl rounded to double (error <= 1.001 u |ln|, logl itself
// being within 2 ulp of extended), so lr - la is within 1.001 u S of ln(r/a), and its rounding
// adds u S. 1/k rounds once (u), the product once (u): |P1_D - ln(r/a)/k| <= 4.01 u |1/k| S.
// n * theta rounds once: <= u |n theta| (n is exact in a double, theta is the same double the
// plain code uses, so no argument error enters here). The sum rounds once: <= u (|P1| + |P2|).
// Hence |psi_D - psi| <= u (5.02 |1/k| S + 2.02 |n theta|). The plain code's own error has the
// same shape with u_E, plus u_E |1/k| from rounding r / a before the logarithm; all of it fits in
// the slack below. With A = |1/k| (ln r_max + |ln a|) and T = |n| theta_max:
//     |psi_D - psi_L| <= u (6 A + 3 T) + 2^-60 |1/k|.
// Archimedean: r * (1/a) rounds twice (2.01 u |r/a|), n theta and the sum once each:
//     |psi_D - psi_L| <= u (4 A + 3 T) with A = r_max |1/a|.
// Radial: psi = n theta, rounded once on each side: |psi_D - psi_L| <= u 3 T.
// The error grows with |psi| because the rounding of the large terms does; sin does not shrink it
// (its derivative reaches 1), it only keeps it: |sin x - sin y| <= |x - y|.
//
// Sine: the vector sine is within 3.5 ulp of the true sine of its argument (SLEEF's documented
// bound for |x| <= 1e14), so within 3.5 * 2^-52; sinl is within 2 ulp of extended. Both together:
// below 2^-50.
//
// Grey: (s + 1) rounds with error <= 2^-52, times 127.5 adds <= 255 u < 2^-45; the plain
// ((s + 1) / 2) * 255 adds < 2^-55. Scaled by 127.5, the total is
//     |v_D - v_L| <= 127.5 (|psi_D - psi_L| + 2^-50) + 2^-43.
// The kernels accept round(v_D) only when |v_D - round(v_D)| < 0.5 - bound, bound = 4 times the
// above: then v_L lies strictly inside the same rounding interval, so nearbyintl gives the same
// integer whatever the tie rule. Everything else (NaN, the centre, near-ties) is recomputed with
// the plain code. The vertical axis (x = 0) needs no case of its own: its two angles are read from
// the same table as every other angle, so the argument above holds for it unchanged.
ShadePlan plan_shading(const RasterParams& params) {
    ShadePlan plan;
    const double turns_max = std::fabs(static_cast<double>(params.n)) * angle_max;
    double magnitude = 0; // A above
    double psi_error = 0;
    plan.turns = static_cast<double>(params.n);
    if (params.type == SpiralType::Archimedes) {
        plan.source = ShadePlan::Source::Radius;
        plan.offset = 0;
        plan.scale = 1.0 / params.a;
        magnitude = std::fabs(plan.scale) * radius_max;
        psi_error = u * (4 * magnitude + 3 * turns_max);
    } else if (params.variant == PhaseVariant::Radial) {
        plan.source = ShadePlan::Source::Angle; // the one table this phase reads
        plan.offset = 0;
        plan.scale = 0; // angle * 0 is an exact 0 (NaN at the centre)
        psi_error = u * 3 * turns_max;
    } else {
        if (!(params.a > 0) || !std::isfinite(params.a)) return plan;
        plan.source = ShadePlan::Source::LogRadius;
        plan.offset = static_cast<double>(std::log(static_cast<long double>(params.a)));
        plan.scale = 1.0 / params.k;
        magnitude = std::fabs(plan.scale) * (log_radius_max + std::fabs(plan.offset));
        psi_error = u * (6 * magnitude + 3 * turns_max) + 0x1p-60 * std::fabs(plan.scale);
    }
    plan.bound = safety * (127.5 * (psi_error + 0x1p-50) + 0x1p-43);
    plan.limit = 0.5 - plan.bound;
    plan.usable = std::isfinite(plan.scale) && std::isfinite(plan.offset) &&
                  magnitude + turns_max <= psi_max_allowed && plan.bound < 0.25;
    return plan;
}

} // namespace kestravel
