#pragma once
// A spiral stimulus resolved from its inputs: the checks, the tightness relations and every
// derived value the raster, the sidecar record and the user need.

#include "grating/classic/sample.hpp" // RasterParams
#include "grating/phase_law.hpp"
#include "grating/spiral/spiral_params.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestravel {

struct SpiralModel {
    SpiralParams params; // the inputs, every length in pixels and frequency in cycles per pixel

    PhaseLaw phase = PhaseLaw::Logarithmic; // the law the raster computes (phase_law.hpp)

    std::int32_t n = 3; // the arms drawn (0 for rings)
    double a = 10.0;    // held as a double
    double k = 0.1;     // held as a double; used by the logarithmic phase only
    double phase0 = 0;  // phase * pi / 180, held as a double
    double centre_x = 512;
    double centre_y = 512;
    double mean = 0.5;
    double contrast = 1;
    double background = 0.5;

    // Reported with each image (nothing where the quantity does not apply: the Archimedean type
    // has none of the three; radial bars have no finite k).
    std::optional<double> k_value;
    std::optional<double> phi_degrees;
    std::optional<double> p_percent;

    // Where the local frequency falls to max_frequency: the centre fade's inner radius. Nothing
    // when the fade is off.
    std::optional<double> alias_radius;

    // Pixels per degree, from --ppd or --display (params holds every length in pixels).
    std::optional<double> ppd;
    // The Archimedean type's a, where --sf gave it.
    std::optional<double> a_from_sf;

    // The least and greatest v any sample can take, from m, c, b and the clip setting.
    double value_min = 0;
    double value_max = 1;
};

// Checks the inputs and derives the rest. Throws Refused, naming the parameter.
SpiralModel resolve(const SpiralParams& params);

// The classic draw as a model: 500 x 500, centre (250, 250), S = 1, m = 0.5, c = 1, no windows.
// Assumes the parameters passed the classic first sample (see draw_classic).
SpiralModel classic_model(const RasterParams& params);

// "logarithmic", "archimedean", "radial".
std::string_view phase_name(PhaseLaw phase);

// The local frequency |grad psi| / (2 pi) of the grating at radius r, cycles per pixel.
double local_frequency(const SpiralModel& model, double r);

} // namespace kestravel
