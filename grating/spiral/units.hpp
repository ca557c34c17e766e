#pragma once
// Lengths and frequencies in a vision scientist's terms: pixels or degrees of visual angle,
// cycles per pixel or per degree. A value's unit is one word at the end of its text and applies
// to every number in it ("10x8deg", "8,0.5deg"). The parameter table reads the words; resolve()
// turns every value given in degrees into pixels with the stimulus's pixels per degree.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kestravel {

struct SpiralParams;

// --display: the screen's visible width in centimetres and in pixels, and the viewing distance.
struct Display {
    double width_cm = 0;
    double width_px = 0;
    double distance_cm = 0;

    bool operator==(const Display&) const = default;
};

// The luminance of a display's first and last level, and the option that gave it ("lut",
// "gamma").
struct DisplayLuminance {
    double low = 0;
    double high = 1;
    std::string source;

    bool operator==(const DisplayLuminance&) const = default;
};

// How the stimulus's lengths and luminances are measured. A value marked here as given in degrees
// (or cycles per degree) holds that number in SpiralParams until resolve() converts it.
struct Units {
    std::optional<double> ppd;      // --ppd
    std::optional<Display> display; // --display, instead of --ppd

    std::optional<std::pair<double, double>> size; // W, H in degrees (the integer size unused)
    bool center = false;
    bool a = false;
    bool aperture = false;      // its radius
    bool aperture_edge = false; // its edge, when written with the radius in degrees
    bool inner = false;
    bool inner_edge = false;
    bool fade_edge = false;
    bool fade_radius = false;
    bool gauss = false;
    bool max_frequency = false; // cycles per degree
    bool sf_frequency = false;  // --sf's F in cycles per degree
    bool sf_eccentricity = false;
    bool mean = false;       // in cd/m2
    bool background = false; // in cd/m2
    // The display's luminance range, for values in cd/m2: not a parameter, but what the job's
    // --lut or --gamma gives (display_luminance.hpp).
    std::optional<DisplayLuminance> display_luminance;

    bool operator==(const Units&) const = default;
};

enum class Unit { None, Pixels, Degrees, CyclesPerPixel, CyclesPerDegree, CandelasPerSquareMetre };

// A value's text split into its numbers and its unit word (None when it has none).
struct UnitText {
    std::string_view numbers;
    Unit unit = Unit::None;
};
UnitText split_unit(std::string_view text);

// A value of several numbers with one unit on each ("8deg,0.5deg", "10pxx8px") as the unit once
// at the end ("8,0.5deg"), which split_unit() reads; a text with no unit inside comes back as it
// is. A unit on some numbers only, or different units, is refused naming `key` and where the unit
// goes.
std::string unit_once(std::string_view key, std::string_view text, char separator);

// The word of a unit: "px", "deg", "cpp", "cpd", "cdm2" ("" for None).
std::string_view unit_word(Unit unit);

// Whether `text` is in degrees: a length's unit px (or none) or deg. Throws Refused naming `key`
// for another unit word.
bool length_in_degrees(std::string_view key, std::string_view text, UnitText split);
// Whether `text` is in cycles per degree: cpp (or none) or cpd.
bool frequency_per_degree(std::string_view key, std::string_view text, UnitText split);

// Whether `text` is a luminance in cd/m2: no unit, or cdm2.
bool luminance_in_cdm2(std::string_view key, std::string_view text, UnitText split);

// Refuses a value with a unit word for a parameter that takes none (an angle, a count, ...),
// saying why; does nothing for a text without one.
void refuse_unit_word(std::string_view key, std::string_view text);

// ppd from --display: WIDTH_PX / WIDTH_CM * DISTANCE_CM * pi / 180 in extended precision, held
// as a double.
double display_ppd(const Display& display);

// The pixels per degree the parameters give (--ppd or --display), if any. Assumes they were
// checked (check_units).
std::optional<double> pixels_per_degree(const SpiralParams& params);

// The checks of --ppd and --display (ranges, at most one of them).
void check_units(const SpiralParams& params);

// The parameters with every value given in degrees (cycles per degree) in pixels (cycles per
// pixel): degrees * ppd (frequencies / ppd), held as a double; a size rounds to the nearest
// integer, ties to even. The units keep ppd and display only. Throws Refused for a value in
// degrees without ppd, or a size out of range.
SpiralParams in_pixels(const SpiralParams& params);

} // namespace kestravel
