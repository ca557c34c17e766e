// kestravel_spiral and kestravel_frames: the core's raster drawn into Octave's and MATLAB's
// column-major arrays (H x W, H x W x N), the same values as Python's and the renderer's.

#include "grating/raster/raster.hpp"
#include "grating/spiral/frame_sequence.hpp"
#include "grating/spiral/model.hpp"
#include "grating/spiral/window_map.hpp"
#include "mex_arguments.hpp"
#include "mex_calls.hpp"
#include "mex_interrupt.hpp"
#include "mex_transpose.hpp"
#include "mex_warnings.hpp"
#include "mex_wording.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <span>
#include <vector>

namespace kestravel::mex {
namespace {

constexpr std::string_view options[] = {"class"};
constexpr std::string_view frames_options[] = {"class", "wedge_step"};
constexpr std::string_view spiral_options[] = {"class", "mask"};

mxClassID class_id(SampleFormat sample) {
    switch (sample) {
    case SampleFormat::U8:
        return mxUINT8_CLASS;
    case SampleFormat::U16:
        return mxUINT16_CLASS;
    case SampleFormat::F32:
        return mxSINGLE_CLASS;
    case SampleFormat::F64:
        return mxDOUBLE_CLASS;
    }
    return mxDOUBLE_CLASS;
}

// Frames [0, count) of the models model_of(f) gives into `out` (H x W x count). Each frame is one
// whole draw (the raster draws mirrored rows in pairs) on a thread of its own, which a pending
// Ctrl-C stops at its next row.
template <typename T, typename ModelOf>
void fill(const SpiralParams& p, std::int32_t count, const ModelOf& model_of, mxArray* out) {
    const auto h = static_cast<std::size_t>(p.height);
    const auto w = static_cast<std::size_t>(p.width);
    T* first = static_cast<T*>(mxGetData(out));
    run_interruptibly([&](const std::atomic<int>& stop) {
        std::vector<T> rows(h * w);
        for (std::int32_t f = 0; f < count; ++f) {
            draw_rows(model_of(f), 0, p.height, std::span<T>(rows), &stop);
            transpose(rows.data(), first + static_cast<std::size_t>(f) * h * w, h, w, h);
        }
    });
}

std::uint64_t sample_bytes(SampleFormat sample) {
    switch (sample) {
    case SampleFormat::U8:
        return 1;
    case SampleFormat::U16:
        return 2;
    case SampleFormat::F32:
        return 4;
    case SampleFormat::F64:
        return 8;
    }
    return 8;
}

// Octave's mxCreate* meets a failed allocation with an error of its own, without an identifier:
// the memory a call needs is asked of the system first, and given back at once (a failure costs
// nothing and says how much was needed).
void check_memory(std::string_view function, std::uint64_t bytes, std::string_view what) {
    void* trial = bytes > std::numeric_limits<std::size_t>::max()
                      ? nullptr
                      : std::malloc(static_cast<std::size_t>(bytes));
    if (!trial)
        throw MexError("kestravel:outOfMemory", std::string(function) +
                                                    ": out of memory: " + std::string(what) +
                                                    " needs " + std::to_string(bytes) + " bytes");
    std::free(trial);
}

template <typename ModelOf>
mxArray* draw(std::string_view function, const SpiralParams& p, std::int32_t count,
              const ModelOf& model_of, SampleFormat sample) {
    const std::array<mwSize, 3> dims = {static_cast<mwSize>(p.height), static_cast<mwSize>(p.width),
                                        static_cast<mwSize>(count)};
    // Refused before Octave is asked for memory it would fail to give without an identifier.
    const std::uint64_t bytes = std::uint64_t(p.height) * std::uint64_t(p.width) *
                                std::uint64_t(count) * sample_bytes(sample);
    const auto out_of_memory = [&] {
        return MexError("kestravel:outOfMemory",
                        std::string(function) + ": the array would take " + std::to_string(bytes) +
                            " bytes, more than the " + std::to_string(max_array_bytes) +
                            " kestravel draws in one call; draw fewer or smaller frames");
    };
    if (bytes > max_array_bytes) throw out_of_memory();
    // The array and one frame's rows, drawn before they are turned into the array's columns.
    const std::uint64_t frame_bytes =
        std::uint64_t(p.height) * std::uint64_t(p.width) * sample_bytes(sample);
    check_memory(function, bytes + frame_bytes, "drawing the array");
    mxArray* out = mxCreateUninitNumericArray(count > 1 ? 3 : 2, const_cast<mwSize*>(dims.data()),
                                              class_id(sample), mxREAL);
    if (!out)
        throw MexError("kestravel:outOfMemory", std::string(function) + ": out of memory for " +
                                                    std::to_string(bytes) + " bytes");
    switch (sample) {
    case SampleFormat::U8:
        fill<std::uint8_t>(p, count, model_of, out);
        break;
    case SampleFormat::U16:
        fill<std::uint16_t>(p, count, model_of, out);
        break;
    case SampleFormat::F32:
        fill<float>(p, count, model_of, out);
        break;
    case SampleFormat::F64:
        fill<double>(p, count, model_of, out);
        break;
    }
    return out;
}

// The window weight of every pixel (window_map.hpp), single H x W.
mxArray* window_array(std::string_view function, const SpiralModel& model) {
    const auto h = static_cast<std::size_t>(model.params.height);
    const auto w = static_cast<std::size_t>(model.params.width);
    check_memory(function, 2 * std::uint64_t{h} * w * sizeof(float), "drawing the mask");
    mxArray* out = mxCreateNumericMatrix(static_cast<mwSize>(h), static_cast<mwSize>(w),
                                         mxSINGLE_CLASS, mxREAL);
    if (!out)
        throw MexError("kestravel:outOfMemory",
                       std::string(function) + ": out of memory for the mask");
    std::vector<float> rows(h * w);
    window_map(model, rows);
    transpose(rows.data(), static_cast<float*>(mxGetData(out)), h, w, h);
    return out;
}

SpiralModel resolved(std::string_view function, const SpiralParams& params) {
    try {
        return resolve(params);
    } catch (const Refused& e) {
        throw refused(function, e.refusal());
    }
}

} // namespace

void spiral_call(int nlhs, mxArray* plhs[], Inputs args) {
    constexpr std::string_view function = "kestravel_spiral";
    const Pairs pairs = read_pairs(function, args, stimulus_parameter, spiral_options);
    const bool mask = pairs.option("mask") && switch_of(function, "mask", pairs.option("mask"));
    check_outputs(function, nlhs, mask ? 2 : 1);
    const SampleFormat sample = class_of(function, pairs.option("class"));
    const SpiralModel model = resolved(function, pairs.stimulus.params);
    warn_background_only(function, model);
    plhs[0] = draw(
        function, model.params, 1, [&](std::int32_t) { return model; }, sample);
    if (mask) plhs[1] = window_array(function, model);
}

void frames_call(int nlhs, mxArray* plhs[], Inputs args) {
    constexpr std::string_view function = "kestravel_frames";
    check_outputs(function, nlhs, 1);
    if (args.size() < 2)
        throw bad_call(function, "takes the frame count and the phase step first: "
                                 "kestravel_frames(COUNT, PHASE_STEP, 'name', value, ...)");
    const std::int64_t count = integer_of(function, "count", args[0]);
    if (count < 1 || count > max_frames)
        throw bad_value(function, "'count' must be between 1 and " + std::to_string(max_frames) +
                                      ", not " + std::to_string(count));
    const double step = real_of(function, "phase_step", args[1]);
    Pairs pairs = read_pairs(function, args.subspan(2), stimulus_parameter, frames_options);
    const SampleFormat sample = class_of(function, pairs.option("class"));
    StimulusJob stimulus = pairs.stimulus;
    stimulus.frames = static_cast<std::int32_t>(count);
    stimulus.phase_step = step;
    if (const mxArray* wedge_step = pairs.option("wedge_step"))
        stimulus.wedge_step = real_of(function, "wedge_step", wedge_step);
    const SpiralModel first = resolved(function, stimulus.params);
    try {
        check_steps_in_memory(stimulus);
    } catch (const Refused& e) {
        throw refused(function, e.refusal());
    }
    // Every frame's phase is a number, or the call fails before drawing anything.
    const std::int32_t last = stimulus.frames - 1;
    (void)resolved(function, frame_params(stimulus, last, frame_phase(stimulus, last)));
    warn_frames_background_only(function, stimulus, first);
    // Frame f as Python's frames() and the renderer draw it: its own model, resolved as it is
    // drawn.
    const auto model_of = [&](std::int32_t f) {
        return frame_model(stimulus, first, f, frame_phase(stimulus, f));
    };
    plhs[0] = draw(function, first.params, stimulus.frames, model_of, sample);
}

} // namespace kestravel::mex
