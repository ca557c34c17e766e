#include "grating/raster/detail/shade_profile_plan.hpp"

#include "grating/checked_math.hpp"
#include "grating/spiral/profile.hpp"

#include <cmath>

namespace kestravel {
namespace {

constexpr double u = 0x1p-53; // unit roundoff of a double

} // namespace

// The bound for the profiles, in the notation of shade_plan.cpp ("_D" the kernels' doubles, "_L"
// the plain code's extended values), with E_psi = psi_error there (the mirrored samples'
// widening included).
//
// Phase fraction. The kernel takes t = psi' * (1/(2 pi)) with psi' the phase less whole turns
// (|psi'| <= 3.2 when reduced, else |psi| <= psi_max): 1/(2 pi) held to u, the product to u, so
// t is within E_psi / (2 pi) + 2u |psi'| / (2 pi) of psi_L / (2 pi) less whole turns (the
// 2 pi in three pieces is exact far beyond this). t - round(t) is exact, adding 1 to a negative one
// rounds by <= u/2 (the sum lies in [1/2, 1)), and the mirrored sample's u + 1/2 by <= u more
// (the sum lies below 3/2; taking 1 off is exact): 2u for both. The plain code's own t and
// t - floor(t) are within 2^-63 (|psi| / (2 pi) + 2) of exact. The sum of these is E_u below:
// |u_D - u_L| <= E_u, read on the circle (u near 0 and near 1 are neighbours: every profile and
// every box mean is continuous across the wrap but for the square's jump at 0, which counts as a
// jump).
//
// At the point. The triangle is 4-Lipschitz in u and 2 - 4u rounds once (u): |P_D - P_L| <=
// 4 E_u + u. The sawtooth is 2-Lipschitz away from its jump at 1/2 (2u and 2u - 2 exact): 2 E_u.
// The square is exact away from its jumps at 0 and D. A sample with u_D within E_u of a jump gets
// an infinite allowance (its pixel is recomputed): there the two may lie on different sides.
//
// Box. The mean over [u - h, u + h] in periods, Phi(u, h) = (G(u + h) - G(u - h)) / (2h) with G
// the antiderivative (G(x + 1) = G(x) + mu), has |dPhi/du| = |P(u + h) - P(u - h)| / (2h) <= 1/h
// (P lies in [-1, 1]) and |dPhi/dh| = |(P(u + h) + P(u - h)) / 2 - Phi| / h <= 2/h, for any
// profile, jumps or not. Inputs: u_D within E_u; h_D = scale / r_D (scale held to u from the
// extended value, r_D within 4.01u, one division), or for the Archimedean type the square root of
// base + (scale / r)^2 (q = scale / r within 6.01u, q^2 13u, the sum 14u, the root 8u): h_D is
// within 16u of h_L relatively, moving Phi by <= 32u. Arithmetic: u - h and u + h round by
// u (1 + h) each, moving G by as much (|P| <= 1): u (1 + h) / h over the width 2h... both ends:
// 2u (1 + h) / (2h) = u / h + u. floor is exact (round and a select); x - floor(x) rounds by
// <= u (only for -1 < x < 0); G's polynomials add <= 3u (the triangle's middle piece) and its
// input's error u more: 4u each end. mu (B - A): B - A is an exact integer k <= 2h + 1; mu held
// to u (2D - 1 of a double D), the product rounds: 2u |mu| k; the sum u (|mu| k + 2): together
// <= 8u + 3u (2h + 1) + 2u over 2h, that is 6.5u / h + 3u. The division rounds by u |Phi| <= u.
// So |Phi_D - Phi_L| <= (E_u + 7.5u) / h + 37u. The allowance per sample is that times |m c|
// (L = m (1 + c P), its own roundings counted in shade_plan.cpp), with a margin of 2^-20 for
// computing it in doubles; the kernel adds it to the pixel's error sum per lane.
double plan_profile(const SpiralModel& model, ShadeConstants& c, double psi_error, double psi_max) {
    const SpiralParams& p = model.params;
    ShadeConstants::Shape& shape = c.shape;
    using K = ShadeConstants::Shape::Kind;
    switch (p.profile) {
    case Profile::Sine:
        shape.kind = K::Sine;
        return 0;
    case Profile::Square:
        shape.kind = K::Square;
        break;
    case Profile::Triangle:
        shape.kind = K::Triangle;
        break;
    case Profile::Sawtooth:
        shape.kind = K::Sawtooth;
        break;
    }
    const extended duty = profile_duty(p);
    shape.duty = static_cast<double>(duty);
    shape.mean = static_cast<double>(profile_mean(p.profile, duty));

    const extended per_period = 4 * fp::pi * p.supersample; // h = |grad psi| / (4 pi S)
    const extended n = model.n;
    switch (model.phase) {
    case PhaseLaw::Logarithmic: {
        const extended inv_k = 1.0L / model.k;
        shape.half_scale = static_cast<double>(ext::sqrt(inv_k * inv_k + n * n) / per_period);
        break;
    }
    case PhaseLaw::Archimedean: {
        const extended inv_a = 1.0L / model.a / per_period;
        shape.half_base = static_cast<double>(inv_a * inv_a);
        shape.half_scale = static_cast<double>(n / per_period);
        break;
    }
    case PhaseLaw::Radial:
        shape.half_scale = static_cast<double>(ext::fabs(n) / per_period);
        break;
    }
    // Radial bars without arms have |grad psi| = 0: the plain code takes P at the point.
    shape.box = p.antialias == Antialias::Box && (shape.half_scale != 0 || shape.half_base != 0);

    const double turn = 6.283185307179586;
    const double reduced_max = c.reduce ? 3.2 : psi_max;
    shape.u_error =
        (psi_error / turn + 2 * u * (reduced_max / turn) + 2 * u + 0x1p-63 * (psi_max / turn + 2)) *
        (1 + 0x1p-20);

    const double mc = ext::fabs(model.mean) * ext::fabs(model.contrast) * (1 + 0x1p-20);
    if (shape.box) {
        shape.per_inverse_half = mc * (shape.u_error + 7.5 * u);
        shape.constant = mc * 37 * u;
        return 0;
    }
    switch (shape.kind) {
    case K::Triangle:
        return mc * (4 * shape.u_error + u);
    case K::Sawtooth:
        return mc * (2 * shape.u_error + u);
    default:
        return 0;
    }
}

} // namespace kestravel
