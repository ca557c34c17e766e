/*
 * Computes each pixel as the mean of a square grid of samples. A sample's position gives a radius
 * and an angle, these give a phase, and profile turns the phase into a wave value that sets the
 * luminance. Window weights are then multiplied together and blend the luminance with the
 * background. When antialiasing is on, the profiles other than the sine are averaged over the
 * phase width of a sample by means of an exact integral. The helpers keep no state between
 * samples.
 */
#include "reference_spiral.hpp"

#include "grating/rounded_math.hpp"

#include <cmath>

namespace kestravel::reference {
namespace {

constexpr long double pi_ext = 3.141592653589793238462643383279502884L;

// 1 on the inside, 0 beyond, a raised cosine across the edge; d from the side where it is 1.
long double edge_weight(long double d, long double e) {
    // With an edge of 0 one of these two tests applies, so the division below is not reached.
    // Halfway across an edge, at d = e / 2, the weight is 0.5.
    if (d <= 0) return 1;
    if (d >= e) return 0;
    return (1 + rounded::cos(pi_ext * d / e)) / 2;
}

// P of a profile other than the sine at u in [0, 1], and its integral G over [0, x].
long double point(const SpiralParams& p, long double u) {
    const long double D = p.duty.value_or(0.5);
    switch (p.profile) {
    case Profile::Square:
        return u < D ? 1 : -1;
    case Profile::Triangle:
        // Rises from 0 to 1 at a quarter turn, falls to -1 at three quarters and returns to 0, so
        // its zeros and peaks lie where the sine has them.
        if (u < 0.25L) return 4 * u;
        return u < 0.75L ? 2 - 4 * u : 4 * u - 4;
    default:
        // Climbs from 0 towards 1, jumps to -1 at half a turn and climbs back to 0.
        return u < 0.5L ? 2 * u : 2 * u - 2;
    }
}

// The pieces must meet where they join, or averages across a join would be wrong. For the
// triangle, x = 0.25 gives 0.125 from both the first and the second formula, and x = 0.75 gives
// 0.125 from the second and the third.
long double integral(const SpiralParams& p, long double x) {
    const long double D = p.duty.value_or(0.5);
    switch (p.profile) {
    case Profile::Square:
        return x < D ? x : 2 * D - x;
    case Profile::Triangle:
        if (x < 0.25L) return 2 * (x * x);
        if (x < 0.75L) return 2 * x - 2 * (x * x) - 0.25L;
        return 2 * ((1 - x) * (1 - x));
    default:
        return x < 0.5L ? x * x : (1 - x) * (1 - x);
    }
}

// What takes sin(psi)'s place at radius r (docs/spiral.md, "Profiles").
long double profile(const SpiralModel& m, long double psi, double r) {
    const SpiralParams& p = m.params;
    if (p.profile == Profile::Sine) return rounded::sin(psi);
    const long double t = psi / (2 * pi_ext);
    // floorl rounds downwards, so negative phases wrap correctly too: t = -0.25 gives u = 0.75.
    const long double u = t - floorl(t);
    if (p.antialias == Antialias::None) return point(p, u);
    const long double n = m.n;
    // g is the length of the phase gradient, built from the change along the radius and the change
    // around the circle. The divisions by r rely on the caller skipping r = 0.
    long double g = 0;
    if (m.phase == PhaseLaw::Logarithmic) {
        const long double q = 1 / static_cast<long double>(m.k);
        g = sqrtl(q * q + n * n) / r;
    } else if (m.phase == PhaseLaw::Archimedean) {
        const long double q = 1 / static_cast<long double>(m.a);
        const long double turn = n / r;
        g = sqrtl(q * q + turn * turn);
    } else {
        g = fabsl(n) / r;
    }
    const long double w = g / p.supersample / (2 * pi_ext);
    // A phase that does not change, such as the radial law with n = 0, has no width to average
    // over, and dividing by w would fail.
    if (w == 0) return point(p, u);
    // The averaging interval may cross period boundaries, so whole periods are counted apart from
    // the two ends. For a square with duty 0.5, u = 0.1 and w = 0.4, it runs from -0.1 to 0.3: A =
    // -1, B = 0, and (0.3 - 0.1) / 0.4 = 0.5.
    const long double lo = u - w / 2, hi = u + w / 2;
    const long double A = floorl(lo), B = floorl(hi);
    const long double D = p.duty.value_or(0.5);
    const long double mu = p.profile == Profile::Square ? 2 * D - 1 : 0;
    return (mu * (B - A) + (integral(p, hi - B) - integral(p, lo - A))) / w;
}

} // namespace

std::vector<long double> spiral_values(const SpiralModel& m) {
    const SpiralParams& p = m.params;
    const int S = p.supersample;
    std::vector<long double> values;
    values.reserve(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height));
    for (int j = 0; j < p.height; ++j) {
        for (int i = 0; i < p.width; ++i) {
            long double total = 0;
            for (int t = 0; t < S; ++t) {
                for (int s = 0; s < S; ++s) {
                    // Samples sit symmetrically about the pixel's position: a supersample of 2
                    // gives offsets of -0.25 and 0.25, and 1 gives 0.
                    const long double x =
                        static_cast<long double>(i) - m.centre_x + (s + 0.5L) / S - 0.5L;
                    const long double y =
                        static_cast<long double>(j) - m.centre_y + (t + 0.5L) / S - 0.5L;
                    const double r = static_cast<double>(sqrtl(x * x + y * y));
                    double theta = 0;
                    if (x > 0)
                        theta = static_cast<double>(rounded::atan(y / x));
                    else if (x < 0)
                        theta = static_cast<double>(rounded::atan(y / x) + pi_ext);
                    else
                        theta = y > 0 ? 1.5707963267948966 : 4.71238898038469;

                    long double L = 0;
                    if (r != 0) {
                        long double psi;
                        if (m.phase == PhaseLaw::Logarithmic)
                            psi = rounded::ln(r / static_cast<long double>(m.a)) *
                                      (1 / static_cast<long double>(m.k)) +
                                  static_cast<long double>(m.n) * theta + m.phase0;
                        else if (m.phase == PhaseLaw::Archimedean)
                            psi = r / static_cast<long double>(m.a) +
                                  static_cast<long double>(m.n) * theta + m.phase0;
                        else
                            psi = static_cast<long double>(m.n) * theta + m.phase0;
                        L = m.mean * (1 + m.contrast * profile(m, psi, r));
                    }

                    long double w = 1;
                    if (p.aperture) {
                        const long double R = p.aperture->radius, e = p.aperture->edge;
                        // For radius 100 and edge 10 the weight is 1 up to 90, 0.5 at 95 and 0
                        // from 100. The separate test matters for an edge of 0, where edge_weight
                        // alone would return 1 at r = R.
                        w *= r >= R ? 0 : edge_weight(r - (R - e), e);
                    }
                    if (p.inner) {
                        const long double R = p.inner->radius, e = p.inner->edge;
                        // Mirrors the aperture: 0 up to R and 1 from R + e outwards.
                        w *= r <= R ? 0 : edge_weight(R + e - r, e);
                    }
                    if (m.alias_radius) {
                        const long double R = *m.alias_radius, e = p.fade_edge;
                        w *= r <= R ? 0 : edge_weight(R + e - r, e);
                    }
                    if (p.gauss) {
                        const long double rr = static_cast<long double>(r) * r;
                        const long double sigma = *p.gauss;
                        w *= rounded::exp(-(rr / (2 * (sigma * sigma))));
                    }
                    if (p.wedge) {
                        // Screen angles turn counter-clockwise; theta turns clockwise on screen.
                        const double t0 = r == 0 ? 0.0 : theta;
                        const long double screen = -static_cast<long double>(t0) * 180 / pi_ext;
                        const long double turned =
                            fabsl(fmodl(screen - std::fmod(p.wedge->angle, 360.0), 360));
                        // Takes the shorter way round the circle, so a difference of 340 degrees
                        // becomes 20.
                        const long double d = turned > 180 ? 360 - turned : turned;
                        const long double e = p.wedge->edge;
                        // The width is the full opening angle, and the edge lies inside it. A
                        // width of 60 with an edge of 10 gives full weight up to 20 degrees from
                        // the axis and none from 30.
                        w *= edge_weight(d - (static_cast<long double>(p.wedge->width) / 2 - e), e);
                    }
                    long double v = w * L + (1 - w) * m.background;
                    // Clipping happens per sample, before the mean: values 1.5 and 0.5 average to
                    // 0.75, not to 1.
                    if (p.clip) v = v < 0 ? 0 : v > 1 ? 1 : v;
                    total += v;
                }
            }
            values.push_back(total / (S * S));
        }
    }
    return values;
}

} // namespace kestravel::reference
