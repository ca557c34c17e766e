#include "grating/spiral/model.hpp"

#include "grating/checked_math.hpp"
#include "grating/classic/picture.hpp"
#include "grating/error.hpp"
#include "grating/rounded_math.hpp"
#include "grating/spiral/display_luminance.hpp"
#include "grating/spiral/profile.hpp"
#include "grating/spiral/refusal.hpp"
#include "grating/spiral/units.hpp"

#include <charconv>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace kestravel {
namespace {

using fp::pi;

[[noreturn]] void fail(const char* key, RefusalKind kind, const std::string& sentence,
                       std::vector<std::string> values = {}) {
    refuse(key, kind, sentence, std::move(values));
}

// An extended value shown as the double it rounds to, unless that would hide which side of a
// bound it lies on (1 + 2^-53 is not "up to 1"): then in full.
std::string text_beyond(extended x, extended bound) {
    const auto held = static_cast<double>(x);
    if ((x > bound) == (held > bound) && (x < bound) == (held < bound)) return shortest_text(held);
    char buffer[64];
    const auto end = ext::to_chars(buffer, buffer + sizeof buffer, x).ptr;
    return std::string(buffer, end);
}

void require_finite(double x, const char* key, const char* part = nullptr) {
    if (!ext::isfinite(x))
        fail(key, RefusalKind::Malformed, placeholder(key, part) + " must be a finite number",
             {shortest_text(x)});
}

// x as the double the model holds it in, refused when that is not finite; `key` is the parameter
// whose value made x ("" when the stimulus as a whole did).
double as_double(extended x, const std::string& what, const char* key = "") {
    const double stored = static_cast<double>(x);
    if (!ext::isfinite(stored))
        fail(key, RefusalKind::Unreachable, what + " is beyond the range of a double");
    return stored;
}

const char* tightness_key(int which) {
    static const char* const keys[] = {"k", "phi", "p"};
    return keys[which];
}

void check_ring(const std::optional<Ring>& ring, const char* key) {
    if (!ring) return;
    require_finite(ring->radius, key, "R");
    require_finite(ring->edge, key, "EDGE");
    if (ring->radius < 0)
        fail(key, RefusalKind::OutOfRange, placeholder(key, "R") + " must be at least 0",
             {shortest_text(ring->radius)});
    if (ring->edge < 0)
        fail(key, RefusalKind::OutOfRange, placeholder(key, "EDGE") + " must be at least 0",
             {shortest_text(ring->edge)});
}

// The tightness of the logarithmic type, and the three quantities reported with it.
void resolve_logarithmic(const SpiralParams& in, SpiralModel& out) {
    const std::optional<double> given[] = {in.k, in.phi, in.p};
    int first = -1;
    for (int which = 0; which < 3; ++which) {
        if (!given[which]) continue;
        require_finite(*given[which], tightness_key(which));
        if (first >= 0)
            fail(tightness_key(which), RefusalKind::Conflict,
                 placeholder(tightness_key(first)) + " and " + placeholder(tightness_key(which)) +
                     " cannot be used together");
        first = which;
    }
    if (!(in.a > 0))
        fail("a", RefusalKind::OutOfRange, "{a} must be greater than 0 for a logarithmic spiral",
             {shortest_text(in.a)});

    extended k = 0.1L;
    std::optional<double> phi_given;
    if (in.k) {
        if (*in.k == 0)
            fail("k", RefusalKind::OutOfRange, "{k} must not be 0", {shortest_text(*in.k)});
        k = *in.k;
    } else if (in.phi) {
        const double phi = *in.phi;
        phi_given = phi;
        if (phi == 0) {
            out.phase = PhaseLaw::Radial;
            out.k_value.reset();
            out.phi_degrees = 0.0;
            out.p_percent = 0.0;
            return;
        }
        // Rings take their spacing from k or p: an angle but 0 or 90 would claim one it cannot
        // give.
        if (in.n == 0 && phi != 90 && phi != -90)
            fail("phi", RefusalKind::Conflict,
                 "with {n} 0, {phi} does not set the rings' spacing: give {k} or {p}",
                 {shortest_text(phi)});
        if (phi == 90 || phi == -90 || in.n == 0) {
            out.n = 0; // rings; k stays the default
        } else {
            const extended slope = static_cast<extended>(in.n) * rounded::tan(phi * pi / 180.0L);
            if (slope == 0 || !ext::isfinite(slope))
                fail("phi", RefusalKind::Unreachable,
                     "{phi} " + shortest_text(phi) + " gives no finite growth constant",
                     {shortest_text(phi)});
            k = 1.0L / slope;
        }
    } else if (in.p) {
        const double p = *in.p;
        if (!(p > 0) || p == 100)
            fail("p", RefusalKind::OutOfRange, "{p} must be greater than 0 and not 100",
                 {shortest_text(p)});
        k = -rounded::ln(p / 100.0L) / (2.0L * pi);
    }
    const char* given_key = in.sf ? "sf" : in.k ? "k" : in.phi ? "phi" : in.p ? "p" : "";
    out.k = as_double(k, "the growth constant", given_key);
    if (out.k == 0)
        fail(given_key, RefusalKind::Unreachable, "the growth constant is too small to hold");
    out.k_value = out.k;

    const extended nk = static_cast<extended>(out.n) * out.k;
    out.phi_degrees =
        phi_given ? *phi_given
        : nk == 0 ? 90.0
                  : as_double(rounded::atan(1.0L / nk) * 180.0L / pi, "the pitch angle", given_key);
    out.p_percent = in.p ? *in.p
                         : as_double(100.0L * rounded::exp(-2.0L * pi * out.k),
                                     in.phi ? "the ring ratio of {phi} " + shortest_text(*in.phi) +
                                                  " (growth constant " + shortest_text(out.k) + ")"
                                            : "the ring ratio of {k} " + shortest_text(out.k),
                                     given_key);
}

// Where |grad psi| / (2 pi) falls to f_max.
double alias_radius_of(const SpiralModel& model, double f_max) {
    const extended two_pi_f = 2.0L * pi * f_max;
    const extended n = model.n;
    switch (model.phase) {
    case PhaseLaw::Logarithmic: {
        const extended inv_k = 1.0L / model.k;
        return as_double(ext::sqrt(inv_k * inv_k + n * n) / two_pi_f, "the alias radius");
    }
    case PhaseLaw::Radial:
        return as_double(ext::fabs(n) / two_pi_f, "the alias radius");
    case PhaseLaw::Archimedean: {
        const extended inv_a = 1.0L / model.a;
        if (1.0L / (2.0L * pi * ext::fabs(static_cast<extended>(model.a))) >= f_max)
            fail("max-frequency", RefusalKind::Unreachable,
                 "the rings themselves are too fine for {max-frequency} " + shortest_text(f_max),
                 {shortest_text(f_max)});
        return as_double(ext::fabs(n) / ext::sqrt(two_pi_f * two_pi_f - inv_a * inv_a),
                         "the alias radius");
    }
    }
    return 0;
}

// The centre fade's inner radius: the alias radius, or --fade-radius at or beyond it (below it
// with --allow-alias, which draws the aliasing it asks for).
double fade_radius(const SpiralParams& in, double alias_radius) {
    if (!in.fade_radius) return alias_radius;
    const double radius = *in.fade_radius;
    require_finite(radius, "fade-radius");
    if (radius < 0)
        fail("fade-radius", RefusalKind::OutOfRange, "{fade-radius} must be at least 0",
             {shortest_text(radius)});
    if (radius < alias_radius && !in.allow_alias)
        fail("fade-radius", RefusalKind::OutOfRange,
             "{fade-radius} " + shortest_text(radius) +
                 " pixels is below this stimulus's alias radius " + shortest_text(alias_radius) +
                 " pixels, inside which its arms alias; {allow-alias} draws it all the same",
             {shortest_text(radius), shortest_text(alias_radius)});
    return radius;
}

// --gauss and --wedge.
void check_windows(const SpiralParams& in) {
    if (in.gauss && !(ext::isfinite(*in.gauss) && *in.gauss > 0))
        fail("gauss", RefusalKind::OutOfRange, "{gauss} must be greater than 0",
             {shortest_text(*in.gauss)});
    if (!in.wedge) return;
    const Wedge& w = *in.wedge;
    if (!(w.width > 0 && w.width <= 360))
        fail("wedge", RefusalKind::OutOfRange,
             "{wedge:WIDTH} must be greater than 0 and at most 360", {shortest_text(w.width)});
    if (!(w.edge >= 0 && w.edge <= w.width / 2))
        fail("wedge", RefusalKind::OutOfRange,
             "{wedge:EDGE} must be between 0 and WIDTH/2 (" + shortest_text(w.width / 2) + ")",
             {shortest_text(w.edge)});
    require_finite(w.angle, "wedge", "ANGLE");
}

// --sf F@E (in pixels by now) as the tightness it gives: k for the logarithmic type,
// 1/k = sqrt((2 pi E F)^2 - n^2), with the sign of F; a for the Archimedean type,
// 1/a = sqrt((2 pi F)^2 - n^2 / E^2). Written into `in` in place of the option it replaces.
// `eccentricity_in_degrees`: how E was given, for a refusal to say when it was read in pixels.
void tightness_from_frequency(SpiralParams& in, bool eccentricity_in_degrees) {
    const FrequencyAt& sf = *in.sf;
    const bool archimedean = in.type == SpiralType::Archimedes;
    for (int which = 0; which < 3; ++which)
        if ((which == 0 && in.k) || (which == 1 && in.phi) || (which == 2 && in.p))
            fail("sf", RefusalKind::Conflict,
                 "{sf} and " + placeholder(tightness_key(which)) + " cannot be used together");
    if (archimedean && in.a_given.value)
        fail("sf", RefusalKind::Conflict,
             "{sf} and {a} cannot be used together for {type=archimedes}");
    if (!(ext::isfinite(sf.eccentricity) && sf.eccentricity > 0))
        fail("sf", RefusalKind::OutOfRange, "{sf:E} must be greater than 0",
             {shortest_text(sf.eccentricity)});
    if (!ext::isfinite(sf.frequency) || sf.frequency == 0 || (archimedean && sf.frequency < 0))
        fail("sf", RefusalKind::OutOfRange,
             archimedean ? "{sf:F} must be greater than 0 for {type=archimedes}"
                         : "{sf:F} must not be 0",
             {shortest_text(sf.frequency)});
    const extended n = in.n;
    const extended f = ext::fabs(static_cast<extended>(sf.frequency));
    const extended e = sf.eccentricity;
    const extended turns = 2.0L * pi * e * f;
    const extended square =
        archimedean ? (2.0L * pi * f) * (2.0L * pi * f) - n * n / (e * e) : turns * turns - n * n;
    if (!(square > 0)) {
        // With ppd known, an eccentricity in pixels is most likely degrees without their unit.
        const std::string e_text = shortest_text(sf.eccentricity);
        const std::string note = pixels_per_degree(in) && !eccentricity_in_degrees
                                     ? " (the eccentricity " + e_text + " was read in pixels; " +
                                           e_text + "deg is in degrees)"
                                     : "";
        fail("sf", RefusalKind::Unreachable,
             "{sf}: the " + std::to_string(in.n) + " arms alone exceed " +
                 shortest_text(sf.frequency) + " cycles per pixel at " + e_text +
                 " pixels from the centre" + note,
             {shortest_text(sf.frequency), e_text});
    }
    const extended inverse = 1.0L / ext::sqrt(square);
    if (archimedean) {
        in.a = as_double(inverse, "the radial scale of {sf}", "sf");
    } else {
        in.k =
            as_double(sf.frequency < 0 ? -inverse : inverse, "the growth constant of {sf}", "sf");
        if (*in.k == 0)
            fail("sf", RefusalKind::Unreachable,
                 "the growth constant of {sf} is too small to hold");
    }
}

// What each input must be on its own (size, supersample, centre, finite values, rings, the fade
// and the profile), in the order a refusal names the first at fault.
void check_inputs(const SpiralParams& in) {
    if (in.width < 1 || in.width > 65535 || in.height < 1 || in.height > 65535)
        fail("size", RefusalKind::OutOfRange, "{size} must be between 1 and 65535",
             {std::to_string(in.width) + "x" + std::to_string(in.height)});
    if (in.supersample < 1 || in.supersample > 16)
        fail("supersample", RefusalKind::OutOfRange, "{supersample} must be between 1 and 16",
             {std::to_string(in.supersample)});
    // Far beyond any picture, and small enough that no squared distance leaves the double range.
    constexpr double centre_limit = 1e15;
    for (const std::optional<double>& c : {in.centre_x, in.centre_y}) {
        if (!c) continue;
        require_finite(*c, "center");
        if (ext::fabs(*c) > centre_limit)
            fail("center", RefusalKind::OutOfRange,
                 "{center} must lie within 1e15 pixels of the image", {shortest_text(*c)});
    }
    require_finite(in.a, "a");
    require_finite(in.phase, "phase");
    require_finite(in.mean, "mean");
    require_finite(in.contrast, "contrast");
    if (in.background) require_finite(*in.background, "background");
    check_ring(in.aperture, "aperture");
    check_ring(in.inner, "inner");
    require_finite(in.fade_edge, "fade-edge");
    if (in.fade_edge < 0)
        fail("fade-edge", RefusalKind::OutOfRange, "{fade-edge} must be at least 0",
             {shortest_text(in.fade_edge)});
    require_finite(in.max_frequency, "max-frequency");
    if (!(in.max_frequency > 0))
        fail("max-frequency", RefusalKind::OutOfRange, "{max-frequency} must be greater than 0",
             {shortest_text(in.max_frequency)});
    check_profile(in);
    if (in.fade_radius && !in.fade_centre)
        fail("fade-radius", RefusalKind::Conflict,
             "{fade-radius} cannot be used with {fade-centre=off}");
}

// The phase law and its tightness: a for the Archimedean type (which takes no k, phi or p), k and
// the rest for the logarithmic.
void resolve_type(const SpiralParams& in, SpiralModel& out) {
    if (in.type != SpiralType::Archimedes) {
        out.phase = PhaseLaw::Logarithmic;
        resolve_logarithmic(in, out);
        return;
    }
    if (in.sf) out.a_from_sf = in.a;
    for (int which = 0; which < 3; ++which)
        if ((which == 0 && in.k) || (which == 1 && in.phi) || (which == 2 && in.p))
            fail(tightness_key(which), RefusalKind::Conflict,
                 placeholder(tightness_key(which)) + " cannot be used with {type=archimedes}");
    if (in.a == 0) fail("a", RefusalKind::OutOfRange, "{a} must not be 0", {shortest_text(in.a)});
    out.phase = PhaseLaw::Archimedean;
}

// The values a sample can take: L between m(1 - |c|) and m(1 + |c|) (and 0 at the centre), v a
// blend of L and b; refused outside [0, 1] unless clipped.
void resolve_values(const SpiralParams& in, SpiralModel& out) {
    out.mean = in.mean;
    out.contrast = in.contrast;
    out.background = in.background ? *in.background : in.mean;
    const extended l1 = static_cast<extended>(in.mean) * (1.0L - in.contrast);
    const extended l2 = static_cast<extended>(in.mean) * (1.0L + in.contrast);
    const extended low = ext::fmin(l1, l2);
    const extended high = ext::fmax(l1, l2);
    if (!in.clip) {
        const std::string with = "{mean} " + shortest_text(in.mean) + " with {contrast} " +
                                 shortest_text(in.contrast) + " gives values ";
        const std::vector<std::string> values = {shortest_text(in.mean),
                                                 shortest_text(in.contrast)};
        if (high > 1)
            fail("contrast", RefusalKind::OutOfRange,
                 with + "up to " + text_beyond(high, 1) +
                     ", outside [0, 1]; use {clip=true} to clip them",
                 values);
        if (low < 0)
            fail("contrast", RefusalKind::OutOfRange,
                 with + "down to " + text_beyond(low, 0) +
                     ", outside [0, 1]; use {clip=true} to clip them",
                 values);
        if (out.background < 0 || out.background > 1)
            fail("background", RefusalKind::OutOfRange,
                 "{background} " + shortest_text(out.background) +
                     " is outside [0, 1]; use {clip=true} to clip it",
                 {shortest_text(out.background)});
    }
    extended vmin = ext::fmin(ext::fmin(low, 0.0L), static_cast<extended>(out.background));
    extended vmax = ext::fmax(ext::fmax(high, 0.0L), static_cast<extended>(out.background));
    if (in.clip) {
        vmin = ext::fmin(ext::fmax(vmin, 0.0L), 1.0L);
        vmax = ext::fmin(ext::fmax(vmax, 0.0L), 1.0L);
    }
    out.value_min = static_cast<double>(vmin);
    out.value_max = static_cast<double>(vmax);
}

} // namespace

SpiralModel resolve(const SpiralParams& given) {
    // From here on every length is in pixels, every frequency in cycles per pixel.
    SpiralParams in = in_pixels(in_output_values(given));
    SpiralModel out;
    out.ppd = pixels_per_degree(in);
    check_windows(in);
    if (in.sf) tightness_from_frequency(in, given.units.sf_eccentricity);
    out.params = in;
    check_inputs(in);

    out.n = in.n;
    out.a = in.a;
    out.centre_x = in.centre_x ? *in.centre_x : static_cast<double>(in.width / 2);
    out.centre_y = in.centre_y ? *in.centre_y : static_cast<double>(in.height / 2);
    // Whole turns first, in degrees (fmod is exact): any phase a double holds is drawn at the
    // cost and with the accuracy of one within a turn, and phases within +-360 keep their value.
    out.phase0 =
        static_cast<double>(static_cast<extended>(std::fmod(in.phase, 360.0)) * pi / 180.0L);
    resolve_type(in, out);
    resolve_values(in, out);
    if (in.fade_centre) out.alias_radius = fade_radius(in, alias_radius_of(out, in.max_frequency));
    return out;
}

SpiralModel classic_model(const RasterParams& params) {
    SpiralModel model;
    SpiralParams& p = model.params;
    p.width = p.height = Picture::width;
    p.type = params.law == PhaseLaw::Archimedean ? SpiralType::Archimedes : SpiralType::Logarithmic;
    p.n = params.n;
    p.a = params.a;
    p.k = params.k;
    p.supersample = 1;
    p.fade_centre = false;
    model.phase = params.law;
    model.n = params.n;
    model.a = params.a;
    model.k = params.k;
    model.phase0 = 0;
    model.centre_x = model.centre_y = grid_centre;
    model.mean = 0.5;
    model.contrast = 1;
    model.background = 0.5;
    model.value_min = 0;
    model.value_max = 1;
    return model;
}

std::string_view phase_name(PhaseLaw phase) {
    switch (phase) {
    case PhaseLaw::Logarithmic:
        return "logarithmic";
    case PhaseLaw::Archimedean:
        return "archimedean";
    case PhaseLaw::Radial:
        return "radial";
    }
    return "?";
}

double local_frequency(const SpiralModel& model, double r) {
    const extended n = model.n;
    const extended two_pi = 2.0L * pi;
    switch (model.phase) {
    case PhaseLaw::Logarithmic: {
        const extended inv_k = 1.0L / model.k;
        return static_cast<double>(ext::sqrt(inv_k * inv_k + n * n) / (two_pi * r));
    }
    case PhaseLaw::Radial:
        return static_cast<double>(ext::fabs(n) / (two_pi * r));
    case PhaseLaw::Archimedean: {
        const extended inv_a = 1.0L / model.a;
        const extended turn = n / r;
        return static_cast<double>(ext::sqrt(inv_a * inv_a + turn * turn) / two_pi);
    }
    }
    return 0;
}

} // namespace kestravel
