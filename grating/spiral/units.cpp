/*
 * Takes unit words off parameter texts, and turns values marked as degrees into pixels. The text
 * side rests on one table of words: split_unit reads a suffix, the predicates accept or refuse it
 * for a kind of value, and unit_once first gathers repeated units into one at the end. The
 * conversion side is in_pixels, which checks the scale, multiplies lengths and divides frequencies
 * by it, and clears the marks in its result. Bad input leaves through refuse under the parameter's
 * key.
 */
#include "grating/spiral/units.hpp"

#include "grating/checked_math.hpp"
#include "grating/spiral/refusal.hpp"
#include "grating/spiral/spiral_params.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace kestravel {
namespace {

// Read in both directions, by split_unit and unit_word. No word is the ending of another, so the
// order of the entries does not affect a match.
constexpr std::array<std::pair<std::string_view, Unit>, 5> words = {{
    {"px", Unit::Pixels},
    {"deg", Unit::Degrees},
    {"cpp", Unit::CyclesPerPixel},
    {"cpd", Unit::CyclesPerDegree},
    {"cdm2", Unit::CandelasPerSquareMetre},
}};

[[noreturn]] void wrong_unit(std::string_view key, std::string_view text_given,
                             std::string_view kind) {
    refuse(std::string(key), RefusalKind::Malformed,
           placeholder(key) + " is " + std::string(kind) + ", not " + quoted(text_given),
           {std::string(text_given)});
}

// A value in degrees needs pixels per degree.
double ppd_for(std::string_view key, const std::optional<double>& ppd) {
    // Reached only for a value marked as degrees, so a stimulus wholly in pixels needs no scale.
    // refuse does not return, which is what makes reading the optional below valid.
    if (!ppd)
        refuse(std::string(key), RefusalKind::Missing,
               placeholder(key) + " in degrees needs {ppd} or {display}");
    return *ppd;
}

double held(std::string_view key, double value) {
    // Finite factors can still overflow: 1e308 degrees at 40 pixels per degree gives infinity.
    if (!ext::isfinite(value))
        refuse(std::string(key), RefusalKind::Unreachable,
               placeholder(key) + " in pixels is beyond the range of a double");
    return value;
}

// 2 degrees at 40 pixels per degree give 80. Without the mark the value is returned as it is, with
// no range check, and ppd may be empty.
double length(std::string_view key, double value, bool degrees, const std::optional<double>& ppd) {
    return degrees ? held(key, value * ppd_for(key, ppd)) : value;
}

// Divides where length multiplies, since more pixels in a degree mean fewer cycles in each pixel:
// 4 cycles per degree at 40 give 0.1.
double frequency(std::string_view key, double value, bool per_degree,
                 const std::optional<double>& ppd) {
    return per_degree ? held(key, value / ppd_for(key, ppd)) : value;
}

std::int32_t side(double degrees, double ppd, const std::pair<double, double>& given) {
    const double pixels = ext::nearbyint(degrees * ppd); // ties to even
    // 10 degrees at 40.25 pixels per degree are 402.5, which became 402 above. The range is tested
    // in negated form so that NaN is refused too, and the cast below has a value that fits.
    if (!(pixels >= 1 && pixels <= 65535))
        refuse("size", RefusalKind::OutOfRange,
               "{size} " + shortest_text(given.first) + "x" + shortest_text(given.second) +
                   "deg gives " + shortest_text(ext::nearbyint(given.first * ppd)) + " x " +
                   shortest_text(ext::nearbyint(given.second * ppd)) + " pixels at " +
                   shortest_text(ppd) + " pixels per degree; each side must be between 1 and 65535",
               {shortest_text(given.first) + "x" + shortest_text(given.second) + "deg"});
    return static_cast<std::int32_t>(pixels);
}

} // namespace

// The text must be longer than the word, so "deg" alone comes back whole with Unit::None. The
// numbers are a view into the caller's text and last only as long as it does.
UnitText split_unit(std::string_view text) {
    for (const auto& [word, unit] : words)
        if (text.size() > word.size() && text.ends_with(word))
            return {text.substr(0, text.size() - word.size()), unit};
    return {text, Unit::None};
}

std::string unit_once(std::string_view key, std::string_view text, char separator) {
    std::string numbers;
    std::optional<Unit> inner;
    bool mixed = false;
    std::size_t start = 0;
    // Runs one step past the end so that the last number, which has no separator after it, is
    // handled too; the size test comes first to keep text[at] in range.
    for (std::size_t at = 0; at <= text.size(); ++at) {
        if (at < text.size() && text[at] != separator) continue;
        std::string_view part = text.substr(start, at - start);
        if (at < text.size()) { // a number before a separator: its unit, if any, comes off
            const UnitText split = split_unit(part);
            if (split.unit != Unit::None) {
                mixed = mixed || (inner && *inner != split.unit);
                inner = split.unit;
                part = split.numbers;
            } else if (inner) {
                mixed = true;
            }
        }
        // The last part goes in with its unit still on: "8deg,0.5deg" builds "8,0.5deg".
        numbers += part;
        if (at < text.size()) numbers += separator;
        start = at + 1;
    }
    if (!inner) return std::string(text);
    // The last number has to carry the same unit. "8deg,0.5" ends without one and "8deg,0.5cpd"
    // with another; both are refused, and the message suggests "8,0.5deg".
    if (mixed || split_unit(text).unit != *inner)
        refuse(std::string(key), RefusalKind::Malformed,
               "{" + std::string(key) + "} takes one unit, once at the end (" +
                   std::string(split_unit(numbers).numbers) + std::string(unit_word(*inner)) +
                   "), not " + quoted(text),
               {std::string(text)});
    return numbers;
}

std::string_view unit_word(Unit unit) {
    for (const auto& [word, u] : words)
        if (u == unit) return word;
    return "";
}

bool length_in_degrees(std::string_view key, std::string_view text_given, UnitText split) {
    if (split.unit != Unit::None && split.unit != Unit::Pixels && split.unit != Unit::Degrees)
        wrong_unit(key, text_given, "a length in px or deg");
    return split.unit == Unit::Degrees;
}

bool frequency_per_degree(std::string_view key, std::string_view text_given, UnitText split) {
    if (split.unit != Unit::None && split.unit != Unit::CyclesPerPixel &&
        split.unit != Unit::CyclesPerDegree)
        wrong_unit(key, text_given, "a frequency in cpp or cpd");
    return split.unit == Unit::CyclesPerDegree;
}

bool luminance_in_cdm2(std::string_view key, std::string_view text_given, UnitText split) {
    if (split.unit != Unit::None && split.unit != Unit::CandelasPerSquareMetre)
        wrong_unit(key, text_given, "a value of the output's range, or a luminance in cdm2");
    return split.unit == Unit::CandelasPerSquareMetre;
}

void refuse_unit_word(std::string_view key, std::string_view text_given) {
    // Past this line the text is refused in every case; the lists only choose the wording, and a
    // key in neither gets the general one.
    if (split_unit(text_given).unit == Unit::None) return;
    static constexpr std::string_view angles[] = {"phase", "phi", "phase-step", "wedge",
                                                  "wedge-step"};
    static constexpr std::string_view counts[] = {"n", "supersample", "frames", "bits"};
    for (const std::string_view angle : angles)
        if (key == angle) wrong_unit(key, text_given, "an angle in degrees and takes no unit");
    for (const std::string_view count : counts)
        if (key == count) wrong_unit(key, text_given, "a count and takes no unit");
    wrong_unit(key, text_given, "a number without a unit");
}

double display_ppd(const Display& display) {
    // Pixels per centimetre times the centimetres one degree covers at the viewing distance: 1920
    // pixels over 48 cm seen from 60 cm give 40 * 60 * pi / 180, about 41.89. The cast comes first
    // so that the whole chain runs in extended.
    const extended ppd = static_cast<extended>(display.width_px) / display.width_cm *
                         display.distance_cm * fp::pi / 180.0L;
    return static_cast<double>(ppd);
}

void check_units(const SpiralParams& params) {
    const Units& units = params.units;
    if (units.ppd && units.display)
        refuse("display", RefusalKind::Conflict, "{ppd} and {display} cannot be used together");
    if (units.ppd && !(ext::isfinite(*units.ppd) && *units.ppd > 0))
        refuse("ppd", RefusalKind::OutOfRange, "{ppd} must be greater than 0",
               {shortest_text(*units.ppd)});
    if (units.display) {
        const Display& d = *units.display;
        const std::pair<const char*, double> parts[] = {
            {"WIDTH_CM", d.width_cm}, {"WIDTH_PX", d.width_px}, {"DISTANCE_CM", d.distance_cm}};
        for (const auto& [part, value] : parts)
            if (!(ext::isfinite(value) && value > 0))
                refuse("display", RefusalKind::OutOfRange,
                       placeholder("display", part) + " must be greater than 0",
                       {shortest_text(value)});
        // A screen has whole pixels: a fraction is a mistake, most likely a swapped value.
        if (d.width_px != ext::floor(d.width_px))
            refuse("display", RefusalKind::Malformed,
                   placeholder("display", "WIDTH_PX") + " must be a whole number of pixels",
                   {shortest_text(d.width_px)});
        // Computed only once the parts are known to be positive, so nothing divides by zero.
        // Extreme but finite parts can still overflow or round to 0, hence the test of the result.
        const double ppd = display_ppd(d);
        if (!(ext::isfinite(ppd) && ppd > 0))
            refuse("display", RefusalKind::Unreachable,
                   "{display} gives pixels per degree beyond the range of a double");
    }
}

std::optional<double> pixels_per_degree(const SpiralParams& params) {
    if (params.units.ppd) return params.units.ppd;
    if (params.units.display) return display_ppd(*params.units.display);
    return std::nullopt;
}

SpiralParams in_pixels(const SpiralParams& in) {
    // Has to come first: the conversions below rely on a scale that is finite and above 0.
    check_units(in);
    const std::optional<double> ppd = pixels_per_degree(in);
    const Units& u = in.units;
    // Starts from a copy; the new Units drop every mark but keep the scale, so passing the result
    // through again converts nothing twice.
    SpiralParams out = in;
    out.units = Units{};
    out.units.ppd = u.ppd;
    out.units.display = u.display;

    if (u.size) {
        const double scale = ppd_for("size", ppd);
        out.width = side(u.size->first, scale, *u.size);
        out.height = side(u.size->second, scale, *u.size);
    }
    if (u.center) {
        if (in.centre_x) out.centre_x = length("center", *in.centre_x, true, ppd);
        if (in.centre_y) out.centre_y = length("center", *in.centre_y, true, ppd);
    }
    out.a = length("a", in.a, u.a, ppd);
    // Radius and edge have separate marks, so one can be in degrees and the other in pixels.
    if (in.aperture) {
        out.aperture->radius = length("aperture", in.aperture->radius, u.aperture, ppd);
        out.aperture->edge = length("aperture", in.aperture->edge, u.aperture_edge, ppd);
    }
    if (in.inner) {
        out.inner->radius = length("inner", in.inner->radius, u.inner, ppd);
        out.inner->edge = length("inner", in.inner->edge, u.inner_edge, ppd);
    }
    out.fade_edge = length("fade-edge", in.fade_edge, u.fade_edge, ppd);
    if (in.fade_radius)
        out.fade_radius = length("fade-radius", *in.fade_radius, u.fade_radius, ppd);
    if (in.gauss) out.gauss = length("gauss", *in.gauss, u.gauss, ppd);
    // 24 cycles per degree at 40 give 0.6 cycles per pixel and are refused, 12 give 0.3 and pass.
    // A marked value without a scale is refused inside frequency, so the message can read *ppd.
    out.max_frequency = frequency("max-frequency", in.max_frequency, u.max_frequency, ppd);
    // In cycles per pixel the option's own check refuses above 0.5; in cpd it needs ppd first.
    if (u.max_frequency && out.max_frequency > 0.5)
        refuse("max-frequency", RefusalKind::OutOfRange,
               "{max-frequency} " + shortest_text(in.max_frequency) + "cpd is " +
                   shortest_text(out.max_frequency) + " cycles per pixel at " +
                   shortest_text(*ppd) +
                   " pixels per degree; it must be at most 0.5 cycles per pixel: higher "
                   "frequencies alias",
               {shortest_text(in.max_frequency) + "cpd"});
    if (in.sf) {
        out.sf->frequency = frequency("sf", in.sf->frequency, u.sf_frequency, ppd);
        out.sf->eccentricity = length("sf", in.sf->eccentricity, u.sf_eccentricity, ppd);
    }
    return out;
}

} // namespace kestravel
