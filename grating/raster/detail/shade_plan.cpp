#include "grating/raster/detail/shade_plan.hpp"

#include "grating/checked_math.hpp"
#include "grating/raster/detail/shade_profile_plan.hpp"
#include "grating/rounded_math.hpp"

#include <algorithm>
#include <cmath>

namespace kestravel {
namespace {

constexpr double u = 0x1p-53; // unit roundoff of a double (extended: 2^-64, 2048 times smaller)

// Largest angle: angles lie in (-pi/2, 3*pi/2].
constexpr double angle_max = 4.7124;

// Samples closer than this to the centre are recomputed plainly; above it |ln r| <= 13.87.
constexpr double radius_floor = 0x1p-20;

// Beyond this the vector sine leaves its documented argument range.
constexpr double psi_max_allowed = 1e14;

// How much larger than the derived error the accepted distance from a rounding boundary is.
constexpr double safety = 2;

} // namespace

// The error bound, per sample, then per pixel. Notation: u = 2^-53; "_D" the kernels' double
// values, "_L" the plain code's (extended, u_E = 2^-64, whose own errors are covered by the
// factor `safety`); SLEEF's u35 functions (sin, cos, atan, log) are within 3.5 ulp of the true
// function for the arguments met here, and sqrt and division are correctly rounded.
//
// Coordinates. The kernels take x_D = x_L rounded to a double (computed once per column with the
// plain formula), likewise y_D, so each is within u |x_L|, and x_D = 0 exactly when x_L = 0 (a
// non-zero x_L is at least 2^-1074: it is built from doubles and offsets of at least 1/32).
// Radius: x^2, y^2, their sum and sqrt round once each, so r_D = r (1 + eta), |eta| <= 3u from
// the exact radius of (x_L, y_L); r_L is that radius rounded to a double: |r_D - r_L| <= 4.01u r.
// Samples with r_D < 2^-20 are recomputed (the centre among them), so |ln r| <= max(ln r_max,
// 13.87) = Lambda, and with one coordinate at least 2^-21 squares never underflow harmfully.
// Angle: y_D / x_D has relative error <= 3u, moving atan by <= 1.5u (|q| / (1 + q^2) <= 1/2);
// atan itself 3.5 ulp <= 11u (|atan| < 1.571); adding the double pi (0.6u from the extended one)
// rounds by <= 4.72u; the plain code's own rounding to a double another 4.72u: |theta_D -
// theta_L| <= 24u. On the axis x = 0 both take the same two constants. Table mode reads the
// plain code's own r and theta, so these errors vanish there (the bound still holds). The tables
// hold r = 0 (angle and log radius NaN) or r >= 1, so with no window and a phase that reads the
// log radius or the angle, the centre's phase is NaN (recomputed) and no other sample is near the
// floor: the kernels then skip the radius test and the radius table.
//
// Phase, logarithmic: ln r_D is within 3.5 ulp (7u |ln r|) of ln r_D exactly, which is within
// 4.01u of ln r_L; ln a is held rounded (u |ln a|); the difference rounds (u (Lambda + |ln a|)):
// within u (5 + 8 Lambda + 2 |ln a|) of ln(r_L / a). Times 1/k (held rounded, u) and rounded (u):
// |P1_D - P1_L| <= |1/k| u (6 + 10 Lambda + 4 |ln a|). Archimedean: r * (1/a) rounds twice, r
// itself is off by 4.01u r: <= 7u r_max / |a|. The turn n * theta: |n| (24u + 4.72u) from theta
// and its rounding. The two additions round by <= 2u (|P1| + |P2| + |phase0|) with the largest
// magnitudes. Hence E_psi below. The sine keeps it (|sin x - sin y| <= |x - y|) and adds 3.5 ulp
// < 2^-51.
//
// Luminance: L = m (1 + c s): |m c| (E_psi + 2^-51) plus three roundings, 3u |m| (1 + |c|).
// Windows: each edge's t = (r - start) * scale is within mu = |scale| u (6 r_max + 2 |start|) +
// 2u (pi + 1) of the plain t (r, start and scale each held rounded, two roundings). Outside the
// transition widened by mu both sides give the same 0 or 1 exactly; inside, (1 + cos t) / 2 is
// 1/2-Lipschitz, cos adds 3.5 ulp and two roundings: the lane's pixel gets D (mu / 2 + 2^-50)
// added to its error sum, D = the largest |L - b|. A hard edge (width 0) puts an infinite error
// on samples within mu of it. The blend w L + (1 - w) b adds 4u (|L| + |b|) and the product of
// the windows 2u D. Clipping is 1-Lipschitz.
//
// A sample with t beyond the transition widened by mu is surely where the plain w is exactly 0,
// so its plain v is exactly b (0 * L + 1 * b; clipped if asked): the kernels take b for it
// without computing its phase, and give it no error. A pixel all of whose samples are
// such has the plain value S^2 b / S^2 = b exactly (the extended sum of at most 256 doubles b is
// exact), so its output is the plain code's rounding of b, computed once per draw.
//
// Pixel: the mean of S^2 sample values, each within (sample bound + its error) of the plain one,
// is within the mean of those; the double sum of S^2 terms adds <= (S^2 - 1) u V (V the largest
// |v|), the division by S^2 u V, the scaling by 2^B - 1 another u V (before scaling). The
// finishing kernel takes Round(value) only where |value - Round(value)| + safety * bound < 1/2:
// then the plain value lies strictly inside the same rounding interval and rounds to the same
// integer whatever the tie rule. Everything else (NaN, the centre, near-ties, hard edges) is
// recomputed with the plain code. A float is taken where safety * bound * 2^26 < |value|: then
// it is within 1.25 ulp of the plain value rounded to a float.
// A double is taken where safety * bound < 10^-12 (and the value is a number): the plain value is
// then within bound < 10^-12 / 2 of it, so every double the raster gives, recomputed ones (the
// plain value rounded once, u |v| away) included, is within 10^-12 of the plain value.
//
// Clipping. min(max(v, 0), 1) is 1-Lipschitz, so a clipped sample stays within its bound (the
// sample bound plus its error) of the plain clipped one. Where the kernel's unclipped v is below
// -safety (sample bound + error), the plain v is below 0 as well (the margin is the bound with the
// factor that covers the plain code's own errors): both clip it to exactly 0. A pixel all of
// whose samples are such has the plain value 0 exactly (a sum of zeros) and the kernels' value 0
// exactly: it is taken whatever its bound (a float's relative test could not take it; its
// integer and double values are taken anyway). Near a clipped area the bound holds as before.
//
// Point symmetry. With S >= 2 the raster takes the samples of pixel (W-1-i, H-1-j) from those of
// pixel (i, j) where its doubles are exactly negated: x_D' = -x_D, y_D' = -y_D (checked column by
// column and row by row). The mirrored sample's exact (x_L', y_L') rounds to (-x_D, -y_D), so it
// is within 2u of (-x_L, -y_L) relatively (both lie in the rounding interval of one double): twice
// the coordinate error above. Its exact radius is within 2u more of r, its exact angle within
// 2u more of theta + pi (the quotient y / x moves by 4u, atan by half that), and the plain code
// rounds theta + pi to a double by <= 4.72u again. The kernel takes psi_D + n pi, done exactly on
// the sine: the same s_D for even n, -s_D for odd n (the sine's error is odd-symmetric), and the
// same radius for the windows. So the mirrored sample obeys the bound above with these terms
// widened: 3u |1/k| more in the logarithmic P1 (Archimedean: 3u r_max / |a|), 8u |n| more in the
// turn, 3u r_max |scale| more in each window's mu. The plan includes the widening always.
// Reflections. Without the wedge the raster also takes the samples at (-x_D, y_D) and (x_D,
// -y_D), whose doubles are exact negations in one coordinate, from the sample's work: the same
// radius, so the same windows; for the sine the conjugate turn factor W_D* for (x, -y) and
// (-1)^n W_D* for (-x, y) (both exact, see below); for another profile the phase with -n theta_D
// for n theta_D (the same roundings, |theta| < 4.72 as before) and psi + pi from there, whose
// fractions of a period obey E_u as the point-mirrored one does (the plain angle of (x, -y) is
// -theta less a whole turn or none, which the period takes off). Their exact coordinates are off
// from the negated ones in one coordinate only, so the widening above covers them as well.
// The Gaussian envelope and the wedge: their constants, the wedge's edge, and the Gaussian's
// share of the per-sample bound (returned).
//
// Gaussian. The kernels take exp(r_D * r_D * g_D), g_D = -1 / (2 sigma^2) rounded twice (sigma^2,
// then the quotient; the doubling is exact): within 2u of the exact g. r_D is within 4.01u of
// r_L (3u more for a mirrored sample), so r_D^2 within 14.1u, and the two products round once
// each: q_D = q (1 + eps), |eps| <= 19u, q = -r_L^2 / (2 sigma^2) <= 0. The plain code's own q
// and exp in extended precision are covered by the factor `safety`. SLEEF's u10 exp is within
// 1 ulp (2u relative): |g_D - g_L| <= exp(q) |q| 19u (1 + 1e-14) + 2u exp(q) <= 19u / e + 2u
// < 10u (x e^-x <= 1/e), plus 2^-1000 where exp's result is subnormal. The window's w then
// moves by that much, v by D times it. The Gaussian is never surely 0: it puts no sample outside.
//
// Wedge (the raster draws no mirrored pairs with it). The angle theta_D is within 24u of the
// plain theta_L (radians, |theta| < 4.72; table mode reads theta_L itself). a_D = theta_D * K -
// c0 with K = -180 / (pi rounded), rounded (1.6u relative to -180/pi) and c0 = fmod(angle, 360)
// exact: |theta K| <= 270, so the product is off by 24u * 57.3 + 432u (K) + 270u (rounding), and
// the difference rounds by u * 630 at most: |a_D - a_L| <= 2708u. m = Round(a_D / 360) is a
// small integer of a_D's sign (or 0) and m * 360 a multiple of 8, so a_D - 360 m is exact: a
// multiple of ulp(a_D) no larger than |a_D|. The plain code folds |fmod(a_L, 360)| into [0, 180];
// the kernels' |a_D - 360 m| is the same function of a except that it may exceed 180 by the error
// of a: both are 1-Lipschitz in a, so |d_D - d_L| <= 2708u < 3000u = eps_d. The edge's t = (d -
// start) * scale: start = WIDTH/2 - EDGE rounded (u * 180), the difference rounds (u * 360), scale
// = pi / EDGE (1.6u relative) and the product (u relative; 2.6u |t| < 4u (pi + 1) where it
// matters): mu = scale (eps_d + 540u + 2u |start|) + 4u (pi + 1). Beyond that the edge behaves as
// the radial ones do (shade_rows.hpp); a hard edge has scale 1 and an infinite error within mu.
// WIDTH 360 with EDGE 0 is no window at all (the plain w is 1 everywhere).
namespace {

// Turn factor. Where the sine has turns and the angle is not needed otherwise (no other profile,
// no wedge), the kernels take sin psi = sin A cos n theta + cos A sin n theta, A = P1 + phase0
// reduced as above, with (cos n theta, sin n theta) = W_D the n-th power of the unit vector
// omega_D = (x_D / r_D, y_D / r_D) by repeated squaring, conjugated for n < 0 (exact).
// omega_D: x_D (u), 1 / r_D (3u from r, u rounding) and the product (u): each component within
// 6u (1 + 1e-15) relatively of the exact omega of (x_L, y_L), so omega_D = omega (1 + eps),
// complex |eps| <= 6.01u. A product of complex doubles without FMA is within 2 sqrt(2) u |z| |w|
// < 3u |z| |w| (each part within 2u (|ac| + |bd|) <= 2u |z| |w|; a square's imaginary part
// doubles an exact product), so after the m = turn_products(n) products W_D = omega^n (1 +
// eps)^|n| prod (1 + e_j), |e_j| < 3u: |W_D - omega^n| <= (6.02 |n| + 3.01 m) u (|n| < 2^31). The
// plain code's theta_L is the exact angle rounded to a double (4.72u, covered above), and a
// mirrored sample's exact coordinates are within 2u relatively of the negated ones (4u on
// omega): |W_D - e^(i n theta_L)| <= (6.02 + 4.72 + 4.01) |n| u + 3.01 m u. sincos: (sin A_D, cos
// A_D) moves by at most |A_D - A| as a point of the unit circle, each part adds 3.5 ulp (3.5u),
// so the pair is within E_A + 5u of (sin A, cos A); its dot product with W_D (|W_D| < 1 + 1e-6)
// rounds three times (2.01u with |W_D|): |s_D - sin psi_L| <= E_A (1 + 1e-6) + 7.1u + 15 |n| u +
// 3.05 m u. The point-mirrored sample takes (-1)^n s_D, exactly, as with the angle.
// The plan keeps the larger of the two sine errors, so one bound holds for both kernels' paths.
std::int64_t turn_products(std::int64_t n) {
    const std::uint64_t e =
        n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    if (e == 0) return 0;
    return (63 - __builtin_clzll(e)) + __builtin_popcountll(e) - 1;
}

double turn_factor_sine_error(double radial_phase_error, std::int64_t n) {
    const double turns = ext::fabs(static_cast<double>(n));
    return radial_phase_error * (1 + 1e-6) + 7.1 * u + 15 * turns * u +
           3.05 * static_cast<double>(turn_products(n)) * u;
}

double gauss_and_wedge(const SpiralParams& p, ShadeConstants& c, double d_max) {
    double bound = 0;
    if (p.gauss) {
        c.gauss = true;
        c.gauss_scale = -1.0 / (2.0 * (*p.gauss * *p.gauss));
        bound += d_max * (10 * u + 0x1p-1000);
    }
    if (p.wedge && !(p.wedge->width == 360 && p.wedge->edge == 0)) {
        c.wedge = true;
        c.to_screen = -180.0 / 3.141592653589793;
        c.wedge_centre = std::fmod(p.wedge->angle, 360.0);
        const double eps_d = 3000 * u;
        ShadeConstants::Edge& edge = c.edges[c.edge_count++];
        edge.angular = true;
        const double width = p.wedge->width / 2;
        if (p.wedge->edge == 0) {
            edge.hard = true;
            edge.start = width;
            edge.scale = 1.0;
            edge.margin = eps_d + 540 * u + 2 * u * width + 0x1p-1000;
            edge.error = __builtin_inf();
            edge.beyond = edge.margin;
        } else {
            edge.start = width - p.wedge->edge;
            const double scale = 3.141592653589793 / p.wedge->edge;
            edge.scale = scale;
            edge.margin =
                scale * (eps_d + 540 * u + 2 * u * ext::fabs(edge.start)) + 4 * u * (3.1416 + 1);
            edge.error = d_max * (edge.margin / 2 + 0x1p-50);
            edge.beyond = 3.1416 + edge.margin;
        }
    }
    return bound;
}
// The phase's largest size and its error bound, from the radial part (by the phase law), the
// turns and the phase offset; the constants the kernels take for them.
struct PhaseBounds {
    double radial_max = 0;   // |P1| at most
    double radial_error = 0; // of P1
    double max = 0;          // |psi| at most
    double error = 0;        // of psi
};

PhaseBounds plan_phase(const SpiralModel& model, ShadeConstants& c, double r_max) {
    const double lambda = std::max(static_cast<double>(rounded::ln(r_max)), 13.87);
    const double n_abs = ext::fabs(static_cast<double>(model.n));
    PhaseBounds phase;
    c.turns = static_cast<double>(model.n);
    c.phase0 = model.phase0;
    c.phase = model.phase;
    switch (model.phase) {
    case PhaseLaw::Logarithmic:
        c.log_a = static_cast<double>(rounded::ln(static_cast<extended>(model.a)));
        c.inv_k = 1.0 / model.k;
        phase.radial_max = ext::fabs(c.inv_k) * (lambda + ext::fabs(c.log_a));
        phase.radial_error = ext::fabs(c.inv_k) * u * (9 + 10 * lambda + 4 * ext::fabs(c.log_a));
        break;
    case PhaseLaw::Archimedean:
        c.inv_a = 1.0 / model.a;
        phase.radial_max = r_max * ext::fabs(c.inv_a);
        phase.radial_error = 10 * u * phase.radial_max;
        break;
    case PhaseLaw::Radial:
        break;
    }
    phase.max = phase.radial_max + n_abs * angle_max + ext::fabs(model.phase0);
    // Whole turns are taken off the phase (three-part 2 pi, see the kernel) while the count of
    // turns stays within 2^22: the two roundings add at most 2u (pi + 1) < 9u; the part of 2 pi
    // beyond the three parts (below 2^-113 per turn) is far below that.
    c.reduce = phase.max <= 0x1p22 * 6.28;
    phase.error = phase.radial_error + 37 * u * n_abs + 2 * u * phase.max + (c.reduce ? 16 * u : 0);
    return phase;
}

// A ring's edge (the aperture's falling, the inner edge's and the centre fade's rising): its
// constants and margins for the kernels.
void add_ring_edge(ShadeConstants& c, double start, double width, bool falling, double r_max,
                   double d_max) {
    ShadeConstants::Edge& edge = c.edges[c.edge_count++];
    const extended from =
        falling ? static_cast<extended>(start) - width : static_cast<extended>(start) + width;
    edge.start = static_cast<double>(from);
    edge.hard = width == 0;
    if (edge.hard) {
        edge.start = start;
        edge.scale = falling ? 1.0 : -1.0;
        edge.margin = 11 * u * (r_max + ext::fabs(start)) + 0x1p-1000;
        edge.error = __builtin_inf();
        edge.beyond = edge.margin;
        return;
    }
    const double scale = static_cast<double>(fp::pi / width);
    edge.scale = falling ? scale : -scale;
    edge.margin = scale * u * (9 * r_max + 2 * ext::fabs(edge.start)) + 2 * u * (3.1416 + 1);
    edge.error = d_max * (edge.margin / 2 + 0x1p-50);
    edge.beyond = 3.1416 + edge.margin;
}

} // namespace

ShadePlan plan_shading(const SpiralModel& model) {
    ShadePlan plan;
    ShadeConstants& c = plan.constants;
    const SpiralParams& p = model.params;

    // The farthest sample from the centre, with a pixel to spare.
    const double reach_x =
        std::max(ext::fabs(model.centre_x), ext::fabs(p.width - 1 - model.centre_x)) + 1;
    const double reach_y =
        std::max(ext::fabs(model.centre_y), ext::fabs(p.height - 1 - model.centre_y)) + 1;
    const double r_max = std::hypot(reach_x, reach_y) * (1 + 1e-9);
    const PhaseBounds phase = plan_phase(model, c, r_max);

    c.mean = model.mean;
    c.contrast = model.contrast;
    c.background = model.background;
    c.clip = p.clip;
    c.radius_floor = radius_floor;
    const double m_abs = ext::fabs(model.mean);
    const double l_max = m_abs * (1 + ext::fabs(model.contrast));
    const double b_abs = ext::fabs(model.background);
    const double d_max = l_max + b_abs;

    // The sine's distance from the plain one: through the angle, or through the turn factor.
    const double sine_error =
        std::max(phase.error + 0x1p-51,
                 turn_factor_sine_error(phase.radial_error +
                                            2 * u * (phase.radial_max + ext::fabs(model.phase0)) +
                                            (c.reduce ? 16 * u : 0),
                                        model.n));
    double sample = m_abs * ext::fabs(model.contrast) * sine_error + 3 * u * l_max;
    // Another profile than the sine: its constants and share (shade_profile_plan.cpp).
    sample += plan_profile(model, c, phase.error, phase.max);

    if (p.aperture) add_ring_edge(c, p.aperture->radius, p.aperture->edge, true, r_max, d_max);
    if (p.inner) add_ring_edge(c, p.inner->radius, p.inner->edge, false, r_max, d_max);
    if (model.alias_radius) add_ring_edge(c, *model.alias_radius, p.fade_edge, false, r_max, d_max);
    sample += gauss_and_wedge(p, c, d_max);
    if (c.windowed()) sample += 4 * u * (l_max + b_abs) + 4 * u * d_max;

    plan.sample_bound = sample;
    c.clip_margin = safety * sample;
    c.clip_scale = safety;
    const double v_abs =
        std::max({ext::fabs(model.value_min), ext::fabs(model.value_max), l_max, b_abs});
    // Kept for finish_bounds: the summation's share grows with S^2.
    plan.value_scale = v_abs;
    plan.usable = ext::isfinite(sample) && phase.max <= psi_max_allowed && sample < 1e-3;
    return plan;
}

FinishBounds finish_bounds(const ShadePlan& plan, int supersample, double top) {
    const double samples = static_cast<double>(supersample) * supersample;
    const double pixel = plan.sample_bound + (samples + 2) * u * plan.value_scale;
    return {safety * top * pixel, safety * top / samples};
}

} // namespace kestravel
