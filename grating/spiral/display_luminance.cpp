/*
 * Converts luminances in cd/m2 to output values by a linear map between the display's lowest and
 * highest luminance. params_on_display attaches that range from the job's calibration, and
 * in_output_values uses it, then clears it with the unit flags, so converting a result again
 * changes nothing. Parameters without a luminance pass through both unchanged.
 */
#include "grating/spiral/display_luminance.hpp"

#include "grating/extended.hpp"
#include "grating/spiral/refusal.hpp"

namespace kestravel {
namespace {

std::string cdm2(double luminance) {
    return shortest_text(luminance) + "cdm2";
}

// Y as a value of the output's range, refused outside the display's.
double value_of(std::string_view key, double luminance, const DisplayLuminance& display) {
    // Written as a negated "inside" test so that NaN, which fails both comparisons, is refused
    // too.
    if (!(luminance >= display.low && luminance <= display.high))
        refuse(std::string(key), RefusalKind::OutOfRange,
               placeholder(key) + " " + cdm2(luminance) +
                   " is outside the luminance of the display of " + placeholder(display.source) +
                   ", " + shortest_text(display.low) + " to " + shortest_text(display.high) +
                   " cd/m2",
               {cdm2(luminance)});
    // This needs high above low, or the divisor is zero. On a display of 0.5 to 100.5 cd/m2, 50.5
    // becomes 50 / 100 = 0.5.
    return static_cast<double>((static_cast<extended>(luminance) - display.low) /
                               (static_cast<extended>(display.high) - display.low));
}

// The contrast in values whose luminance has Michelson contrast c around Ym: the amplitude
// c Ym cd/m2 over the value of the mean, (Ym - L(0)) (in extended precision, held as a double).
double value_contrast(double contrast, double mean, const DisplayLuminance& display) {
    // With a lowest luminance of 0, luminance is proportional to value and the contrast carries
    // over. Zero contrast returns early as well, so a flat field at the lowest luminance is
    // accepted.
    if (display.low == 0 || contrast == 0) return contrast;
    if (mean == display.low)
        refuse("contrast", RefusalKind::OutOfRange,
               "{contrast} " + shortest_text(contrast) + " around {mean} " + cdm2(mean) +
                   " reaches below the display's lowest luminance, " + cdm2(display.low),
               {shortest_text(contrast)});
    // Contrast 0.5 around 50.5 cd/m2 with a lowest luminance of 0.5 gives 0.5 x 50.5 / 50 = 0.505.
    // A mean near the lowest luminance can give more than 1, which is not limited here.
    return static_cast<double>(static_cast<extended>(contrast) * mean /
                               (static_cast<extended>(mean) - display.low));
}

} // namespace

bool asks_for_luminance(const SpiralParams& params) {
    return params.units.mean || (params.background && params.units.background);
}

std::optional<DisplayLuminance> display_luminance(const Calibration& calibration) {
    const CalibrationRequest& request = calibration.request();
    if (!request.lut && !request.gamma) return std::nullopt;
    return DisplayLuminance{calibration.luminance().front(), calibration.luminance().back(),
                            request.lut ? "lut" : "gamma"};
}

SpiralParams params_on_display(const StimulusJob& job) {
    SpiralParams params = job.params;
    // The table is built only when a luminance needs it. With neither lut nor gamma the range
    // stays unset, and in_output_values then refuses the parameters.
    if (!asks_for_luminance(params) || (!job.calibration.lut && !job.calibration.gamma))
        return params;
    params.units.display_luminance =
        display_luminance(Calibration(job.calibration, job.bits.value_or(8)));
    return params;
}

SpiralParams in_output_values(const SpiralParams& in) {
    if (!asks_for_luminance(in)) return in;
    const std::string key = in.units.mean ? "mean" : "background";
    if (!in.units.display_luminance)
        refuse(key, RefusalKind::Missing,
               placeholder(key) + " in cdm2 needs the display's luminance: {lut} or {gamma}");
    const DisplayLuminance& display = *in.units.display_luminance;
    SpiralParams out = in;
    out.units.mean = out.units.background = false;
    out.units.display_luminance.reset();
    // The contrast is computed from in.mean, still in cd/m2, and after value_of has confirmed that
    // the mean lies in the display's range. A background alone in cd/m2 leaves the contrast as
    // given.
    if (in.units.mean) {
        out.mean = value_of("mean", in.mean, display);
        out.contrast = value_contrast(in.contrast, in.mean, display);
    }
    if (in.background && in.units.background)
        out.background = value_of("background", *in.background, display);
    return out;
}

} // namespace kestravel
