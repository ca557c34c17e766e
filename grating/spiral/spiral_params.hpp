#pragma once
// The inputs of a spiral stimulus, exactly as a researcher sets them: nothing here is derived.
// Every real value is the double read from its decimal text.

#include "grating/classic/sample.hpp" // SpiralType
#include "grating/spiral/units.hpp"

#include <cstdint>
#include <optional>

namespace kestravel {

// A circular edge of the visible area, in pixels. For the aperture, `radius` is where the
// window reaches 0 (it is 1 up to radius - edge); for the inner edge of an annulus, where it
// starts to rise (it is 1 from radius + edge).
struct Ring {
    double radius = 0;
    double edge = 3.0;

    bool operator==(const Ring&) const = default;
};

// --sf F@E: the local frequency F (cycles per pixel) at the eccentricity E (pixels), which sets
// the tightness in place of k, phi or p (logarithmic) or a (Archimedean).
struct FrequencyAt {
    double frequency = 0;
    double eccentricity = 0;

    bool operator==(const FrequencyAt&) const = default;
};

// --wedge: an angular window. angle: its centre, degrees counter-clockwise on the screen from
// the rightward horizontal; width: degrees; edge: the raised cosine's width inside it, degrees
// (0: a hard edge).
struct Wedge {
    double angle = 0;
    double width = 360;
    double edge = 0;

    bool operator==(const Wedge&) const = default;
};

// What the output's values are: 8 or 16-bit unsigned integers (Round(v * (2^B - 1)), ties to
// even), or the value v itself as a float.
enum class SampleFormat { U8, U16, F32, F64 };

// The luminance across one period of the phase, P(psi) in L = m (1 + c P(psi)).
enum class Profile { Sine, Square, Triangle, Sawtooth };

// How a sample of a profile other than the sine is taken: its mean over the sample's footprint in
// phase (box), or at the point (none).
enum class Antialias { Box, None };

struct SpiralParams {
    std::int32_t width = 1024;
    std::int32_t height = 1024;
    std::optional<double> centre_x; // default: floor(width / 2)
    std::optional<double> centre_y; // default: floor(height / 2)

    SpiralType type = SpiralType::Logarithmic;
    std::int32_t n = 3; // arms; negative turns the other way
    double a = 10.0;    // radial scale, pixels

    // The logarithmic type's tightness: at most one of the three; none of them means k = 0.1.
    // The Archimedean type takes none of them.
    std::optional<double> k;
    std::optional<double> phi; // pitch angle, degrees
    std::optional<double> p;   // ring ratio, percent

    double phase = 0;                 // degrees
    double mean = 0.5;                // m
    double contrast = 1;              // Michelson contrast c
    std::optional<double> background; // b; default: the mean
    bool clip = false;                // clip v to [0, 1] instead of refusing values outside it

    std::optional<Ring> aperture; // outer edge
    std::optional<Ring> inner;    // inner edge (annulus)
    bool fade_centre = true;      // fade out where the arms alias near the centre
    double fade_edge = 3.0;       // e_c, pixels
    double max_frequency = 0.475; // f_max, cycles per pixel

    std::int32_t supersample = 4; // S: S x S samples per pixel, 1..16

    Profile profile = Profile::Sine;
    std::optional<double> duty;           // the square's share of +1; none: 0.5
    Antialias antialias = Antialias::Box; // the sine ignores it
    // Units and the options that came with them.
    Units units;
    // --a given: only the Archimedean type with --sf (which derives a) asks. A note on how the
    // stimulus was asked for, no part of which stimulus it is, so equality does not compare it.
    struct NotCompared {
        bool value = false;
        bool operator==(const NotCompared&) const { return true; }
    } a_given;
    std::optional<FrequencyAt> sf; // tightness by local frequency
    std::optional<double> gauss;   // sigma of a Gaussian envelope, pixels
    std::optional<Wedge> wedge;
    // The centre fade's inner radius in place of the stimulus's own alias radius (a set of
    // stimuli sharing one centre), pixels; below the alias radius only with allow_alias.
    std::optional<double> fade_radius{};
    bool allow_alias = false;

    bool operator==(const SpiralParams&) const = default;
};

} // namespace kestravel
