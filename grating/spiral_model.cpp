/*
 * Turns the spiral's options into a checked model and measures how fine the pattern is at a given
 * radius. resolve first tests the options that hold for both spiral types, then settles which
 * phase formula applies, then derives the range of sample values, and last the alias radius, which
 * needs all the numbers of the formula in place. Option errors leave by throwing Error with the
 * option's name in the text. local_frequency works on a resolved model, and alias_radius_of solves
 * the same formulas for the radius.
 */
#include "grating/spiral_model.hpp"

#include "grating/checked_math.hpp"
#include "grating/error.hpp"

#include <charconv>
#include <cmath>
#include <string>

namespace kestravel {
namespace {

using fp::pi;

[[noreturn]] void fail(const std::string& message) {
    throw Error(message);
}

// The shortest text that reads back as the same double.
std::string text(double x) {
    // The shortest form of a double takes at most 24 characters, so it fits. to_chars writes no
    // terminating zero, hence the string is built from the end pointer.
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, x).ptr;
    return std::string(buffer, end);
}

void require_finite(double x, const char* option) {
    if (!std::isfinite(x)) fail(std::string(option) + " must be a finite number");
}

// Narrows a long double result and tests it after the cast: on platforms with a wider long double,
// 1e400 is finite before the cast and infinite after it.
double held(long double x, const std::string& what) {
    const double stored = static_cast<double>(x);
    if (!std::isfinite(stored)) fail(std::string(what) + " is beyond the range of a double");
    return stored;
}

// The index order 0, 1, 2 is shared with the array in resolve_logarithmic and the loop for
// Archimedes in resolve; change them together.
const char* tightness_option(int which) {
    static const char* const names[] = {"--k", "--phi", "--p"};
    return names[which];
}

void check_ring(const std::optional<Ring>& ring, const char* radius_option,
                const char* edge_option) {
    if (!ring) return;
    require_finite(ring->radius, radius_option);
    require_finite(ring->edge, edge_option);
    if (ring->radius < 0) fail(std::string(radius_option) + " must be at least 0");
    if (ring->edge < 0) fail(std::string(edge_option) + " must be at least 0");
}

// The tightness of the logarithmic type, and the three quantities reported with it.
void resolve_logarithmic(const SpiralParams& in, SpiralModel& out) {
    // Same order as tightness_option, so the index of a given value also finds its name.
    const std::optional<double> given[] = {in.k, in.phi, in.p};
    int first = -1;
    for (int which = 0; which < 3; ++which) {
        if (!given[which]) continue;
        require_finite(*given[which], tightness_option(which));
        // With two given, the message names the earlier in this order first: --k and --p, whatever
        // order the user typed them in.
        if (first >= 0)
            fail(std::string(tightness_option(first)) + " and " + tightness_option(which) +
                 " cannot be used together");
        first = which;
    }
    if (!(in.a > 0)) fail("--a must be greater than 0 for a logarithmic spiral");

    // Used when none of the three is given, and also kept for rings.
    long double k = 0.1L;
    std::optional<double> phi_given;
    if (in.k) {
        if (*in.k == 0) fail("--k must not be 0");
        k = *in.k;
    } else if (in.phi) {
        const double phi = *in.phi;
        phi_given = phi;
        // The growth constant would be 1 / (n tan 0), which does not exist. The Radial formulas do
        // not read k, so returning before it is set is sound.
        if (phi == 0) {
            out.phase = SpiralModel::Phase::Radial;
            out.k_value.reset();
            out.phi_degrees = 0.0;
            out.p_percent = 0.0;
            return;
        }
        // Tested exactly, because tan of a rounded right angle is huge but finite and would give a
        // tiny k instead of rings.
        if (phi == 90 || phi == -90 || in.n == 0) {
            out.n = 0; // rings; k stays the default
        } else {
            // From tan(phi) = 1 / (n k). With n = 4 and phi = 45 the slope is 4 and k is 0.25; the
            // pitch computed back is atan(1 / 1) = 45 degrees.
            const long double slope = static_cast<long double>(in.n) * std::tan(phi * pi / 180.0L);
            if (slope == 0 || !std::isfinite(slope))
                fail("--phi " + text(phi) + " gives no finite growth constant");
            k = 1.0L / slope;
        }
    } else if (in.p) {
        const double p = *in.p;
        // 100 would give log 1 = 0 and so k = 0. Below 100 k is positive, above it negative: 50
        // gives about 0.1103 and 200 about -0.1103.
        if (!(p > 0) || p == 100) fail("--p must be greater than 0 and not 100");
        k = -std::log(p / 100.0L) / (2.0L * pi);
    }
    out.k = held(k, "the growth constant");
    // A nonzero long double can still become 0 in the cast, and later code divides by k.
    if (out.k == 0) fail("the growth constant is too small to hold");
    out.k_value = out.k;

    // Uses out.n, not in.n, since the ring case above may have set it to 0. The zero test then
    // reports 90 degrees without dividing by nk.
    const long double nk = static_cast<long double>(out.n) * out.k;
    out.phi_degrees = phi_given ? *phi_given
                      : nk == 0 ? 90.0
                                : held(std::atan(1.0L / nk) * 180.0L / pi, "the pitch angle");
    // A given percentage is reported unchanged instead of through k and back. For the default k =
    // 0.1 the result is 100 exp(-0.6283), about 53.35; a strongly negative k overflows and is
    // refused.
    out.p_percent =
        in.p ? *in.p
             : held(100.0L * std::exp(-2.0L * pi * out.k), "the ring ratio of --k " + text(out.k));
}

// Where |grad psi| / (2 pi) falls to f_max.
double alias_radius_of(const SpiralModel& model, double f_max) {
    const long double two_pi_f = 2.0L * pi * f_max;
    const long double n = model.n;
    switch (model.phase) {
    case SpiralModel::Phase::Logarithmic: {
        // local_frequency solved for r. With k = 0.1, n = 4 and f_max = 0.5 this is sqrt(100 + 16)
        // / 3.1416, about 3.43.
        const long double inv_k = 1.0L / model.k;
        return held(std::sqrt(inv_k * inv_k + n * n) / two_pi_f, "the alias radius");
    }
    case SpiralModel::Phase::Radial:
        return held(std::fabs(n) / two_pi_f, "the alias radius");
    case SpiralModel::Phase::Archimedean: {
        const long double inv_a = 1.0L / model.a;
        // Far out the frequency approaches 1 / (2 pi |a|) and never goes below it, so a limit at
        // or under that has no radius. The test also keeps the difference under the root positive:
        // a = 1, n = 4, f_max = 0.5 gives 4 / sqrt(9.87 - 1), about 1.34.
        if (1.0L / (2.0L * pi * std::fabs(static_cast<long double>(model.a))) >= f_max)
            fail("the rings themselves are too fine for --max-frequency " + text(f_max));
        return held(std::fabs(n) / std::sqrt(two_pi_f * two_pi_f - inv_a * inv_a),
                    "the alias radius");
    }
    }
    return 0;
}

} // namespace

SpiralModel resolve(const SpiralParams& in) {
    SpiralModel out;
    out.params = in;

    if (in.width < 1 || in.width > 65535 || in.height < 1 || in.height > 65535)
        fail("--size must be between 1 and 65535");
    if (in.supersample < 1 || in.supersample > 16) fail("--supersample must be between 1 and 16");
    // Far beyond any picture, and small enough that no squared distance leaves the double range.
    constexpr double centre_limit = 1e15;
    for (const std::optional<double>& c : {in.centre_x, in.centre_y}) {
        if (!c) continue;
        require_finite(*c, "--center");
        if (std::fabs(*c) > centre_limit) fail("--center must lie within 1e15 pixels of the image");
    }
    require_finite(in.a, "--a");
    require_finite(in.phase, "--phase");
    require_finite(in.mean, "--mean");
    require_finite(in.contrast, "--contrast");
    if (in.background) require_finite(*in.background, "--background");
    check_ring(in.aperture, "--aperture R", "--aperture EDGE");
    check_ring(in.inner, "--inner R", "--inner EDGE");
    require_finite(in.fade_edge, "--fade-edge");
    if (in.fade_edge < 0) fail("--fade-edge must be at least 0");
    require_finite(in.max_frequency, "--max-frequency");
    if (!(in.max_frequency > 0)) fail("--max-frequency must be greater than 0");

    out.n = in.n;
    out.a = in.a;
    // Each coordinate falls back to the middle on its own, so one can be given without the other.
    out.centre_x = in.centre_x ? *in.centre_x : static_cast<double>(in.width / 2);
    out.centre_y = in.centre_y ? *in.centre_y : static_cast<double>(in.height / 2);
    out.phase0 = static_cast<double>(static_cast<long double>(in.phase) * pi / 180.0L);

    if (in.type == SpiralType::Archimedes) {
        for (int which = 0; which < 3; ++which)
            if ((which == 0 && in.k) || (which == 1 && in.phi) || (which == 2 && in.p))
                fail(std::string(tightness_option(which)) +
                     " cannot be used with --type archimedes");
        // A negative value passes; only 0 is refused, because the formulas divide by a.
        if (in.a == 0) fail("--a must not be 0");
        out.phase = SpiralModel::Phase::Archimedean;
    } else {
        out.phase = SpiralModel::Phase::Logarithmic;
        // Must follow the assignment of out.n, which this call may replace with 0.
        resolve_logarithmic(in, out);
    }

    // The values a sample can take: L between m(1 - |c|) and m(1 + |c|) (and 0 at the centre),
    // v a blend of L and b.
    out.mean = in.mean;
    out.contrast = in.contrast;
    out.background = in.background ? *in.background : in.mean;
    const long double l1 = static_cast<long double>(in.mean) * (1.0L - in.contrast);
    const long double l2 = static_cast<long double>(in.mean) * (1.0L + in.contrast);
    // A negative mean or contrast swaps the two ends, so neither is the lower one by position.
    // Mean 0.5 with contrast -1 gives l1 = 1 and l2 = 0.
    const long double low = std::fmin(l1, l2);
    const long double high = std::fmax(l1, l2);
    // Without clipping, an out-of-range value is an error: mean 0.5 with contrast 1.2 reaches 1.1
    // and is refused here.
    if (!in.clip) {
        const std::string with =
            "--mean " + text(in.mean) + " with --contrast " + text(in.contrast) + " gives values ";
        if (high > 1)
            fail(with + "up to " + text(static_cast<double>(high)) +
                 ", outside [0, 1]; use --clip to clip them");
        if (low < 0)
            fail(with + "down to " + text(static_cast<double>(low)) +
                 ", outside [0, 1]; use --clip to clip them");
        if (out.background < 0 || out.background > 1)
            fail("--background " + text(out.background) +
                 " is outside [0, 1]; use --clip to clip it");
    }
    // Zero and the background widen the range: mean 0.5 with contrast 0.2 gives L from 0.4 to 0.6,
    // but value_min is 0.
    long double vmin = std::fmin(std::fmin(low, 0.0L), static_cast<long double>(out.background));
    long double vmax = std::fmax(std::fmax(high, 0.0L), static_cast<long double>(out.background));
    if (in.clip) {
        vmin = std::fmin(std::fmax(vmin, 0.0L), 1.0L);
        vmax = std::fmin(std::fmax(vmax, 0.0L), 1.0L);
    }
    out.value_min = static_cast<double>(vmin);
    out.value_max = static_cast<double>(vmax);

    // Computed only when the centre fades, so rings too fine for the limit are no error otherwise.
    if (in.fade_centre) out.alias_radius = alias_radius_of(out, in.max_frequency);
    return out;
}

// Cycles per unit of r at distance r from the centre, the length of the phase gradient over 2 pi.
// r must be above 0, since each formula divides by it.
double local_frequency(const SpiralModel& model, double r) {
    const long double n = model.n;
    const long double two_pi = 2.0L * pi;
    switch (model.phase) {
    case SpiralModel::Phase::Logarithmic: {
        const long double inv_k = 1.0L / model.k;
        return static_cast<double>(std::sqrt(inv_k * inv_k + n * n) / (two_pi * r));
    }
    case SpiralModel::Phase::Radial:
        return static_cast<double>(std::fabs(n) / (two_pi * r));
    case SpiralModel::Phase::Archimedean: {
        const long double inv_a = 1.0L / model.a;
        // The part across the rings, 1 / a, is the same everywhere; only the part along them
        // shrinks with r.
        const long double turn = n / r;
        return static_cast<double>(std::sqrt(inv_a * inv_a + turn * turn) / two_pi);
    }
    }
    return 0;
}

} // namespace kestravel
