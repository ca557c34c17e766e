/*
 * Draws a band of rows in the form a file stores, by one of three routes. With a calibration the
 * model is drawn as doubles and turned into levels; with two colours the doubles are blended into
 * float R, G, B; otherwise the rows are drawn straight into the output.
 * StimulusWriter::frame_values uses the same routes for a whole frame held in memory.
 */
#include "grating/spiral/detail/written_rows.hpp"

#include "grating/error.hpp"
#include "grating/raster/raster.hpp"
#include "grating/spiral/stimulus_writer.hpp"

#include <type_traits>

namespace kestravel {
namespace {

// Draws rows as the model's doubles and turns them into the calibration's levels.
template <typename T>
void draw_levels(const SpiralModel& model, const Calibration& calibration, std::int32_t frame,
                 std::int32_t first, std::int32_t rows, std::span<T> out, double* values,
                 std::vector<std::uint64_t>& counts, const std::atomic<int>* stop) {
    // Decided at compile time, so levels is not instantiated for float output; that combination
    // still compiles, because written_rows names this function for each T, and throws if it is
    // reached.
    if constexpr (std::is_integral_v<T>) {
        // The output holds channels() values for each pixel, so the scratch span is that many
        // times shorter.
        const std::span<double> drawn(values, out.size() /
                                                  static_cast<std::size_t>(calibration.channels()));
        draw_rows(model, first, rows, drawn, stop);
        calibration.levels(drawn, first, model.params.width, frame, out, counts);
    } else {
        throw Error("a calibrated file holds levels, not floats");
    }
}

// Draws rows as the model's doubles and writes each pixel's R, G, B: end0 + v (end1 - end0) in
// doubles, rounded once to float.
template <typename T>
void draw_colour_values(const SpiralModel& model, const Colours& colours, std::int32_t first,
                        std::int32_t rows, std::span<T> out, double* values,
                        const std::atomic<int>* stop) {
    if constexpr (std::is_same_v<T, float>) {
        const std::span<double> drawn(values, out.size() / 3);
        draw_rows(model, first, rows, drawn, stop);
        // Pixels are stored interleaved, three floats each. A channel running from 0.2 to 0.6 gets
        // 0.4 at v = 0.5, and v = 0 gives the first colour exactly.
        for (std::size_t at = 0; at < drawn.size(); ++at)
            for (std::size_t c = 0; c < 3; ++c)
                out[3 * at + c] =
                    static_cast<float>(colours[0][c] + drawn[at] * (colours[1][c] - colours[0][c]));
    } else {
        throw Error("a file of two colours' levels is drawn through its calibration");
    }
}

} // namespace

// A calibration takes precedence when both pointers are set. `drawn` must have room for one double
// per pixel of the band on the first two routes and is not touched on the third. The frame number
// and counts reach only the calibration, so the model passed in must already be the one for this
// frame.
template <typename T>
void written_rows(const SpiralModel& model, const Calibration* calibration, const Colours* colours,
                  std::int32_t frame, std::int32_t first, std::int32_t rows, std::span<T> out,
                  double* drawn, std::vector<std::uint64_t>& counts, const std::atomic<int>* stop) {
    if (calibration != nullptr)
        draw_levels(model, *calibration, frame, first, rows, out, drawn, counts, stop);
    else if (colours != nullptr)
        draw_colour_values(model, *colours, first, rows, out, drawn, stop);
    else
        draw_rows(model, first, rows, out, stop);
}

// The template's body is visible only here, so each output type needs its own instantiation; a
// further type has to be added to this list and to the one for frame_values.
template void written_rows(const SpiralModel&, const Calibration*, const Colours*, std::int32_t,
                           std::int32_t, std::int32_t, std::span<std::uint8_t>, double*,
                           std::vector<std::uint64_t>&, const std::atomic<int>*);
template void written_rows(const SpiralModel&, const Calibration*, const Colours*, std::int32_t,
                           std::int32_t, std::int32_t, std::span<std::uint16_t>, double*,
                           std::vector<std::uint64_t>&, const std::atomic<int>*);
template void written_rows(const SpiralModel&, const Calibration*, const Colours*, std::int32_t,
                           std::int32_t, std::int32_t, std::span<float>, double*,
                           std::vector<std::uint64_t>&, const std::atomic<int>*);

template <typename T>
std::vector<T> StimulusWriter::frame_values(std::int32_t frame, const SpiralModel& model,
                                            const std::atomic<int>* stop) const {
    // Widened before multiplying: 65535 x 65535 pixels would overflow a 32-bit int.
    const auto pixels = static_cast<std::size_t>(model.params.width) *
                        static_cast<std::size_t>(model.params.height);
    std::vector<T> out(pixels * static_cast<std::size_t>(format_.channels));
    // The scratch stays empty when rows are drawn straight into the output, the one route that
    // does not read its pointer.
    std::vector<double> drawn(calibration_ || two_colours() ? pixels : 0);
    // Local to this call, so whatever the calibration counts is dropped on return.
    std::vector<std::uint64_t> counts;
    written_rows(model, calibration_ ? &*calibration_ : nullptr, two_colours(), frame, 0,
                 model.params.height, std::span<T>(out), drawn.data(), counts, stop);
    return out;
}

template std::vector<std::uint8_t> StimulusWriter::frame_values(std::int32_t, const SpiralModel&,
                                                                const std::atomic<int>*) const;
template std::vector<std::uint16_t> StimulusWriter::frame_values(std::int32_t, const SpiralModel&,
                                                                 const std::atomic<int>*) const;
template std::vector<float> StimulusWriter::frame_values(std::int32_t, const SpiralModel&,
                                                         const std::atomic<int>*) const;

} // namespace kestravel
