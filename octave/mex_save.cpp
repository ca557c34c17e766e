// kestravel_save: an array written with the renderer's encoders through the core's
// StimulusWriter, the same bytes as Python's kestravel.save; name-value pairs after the image
// are the parameters it was drawn with, for the record FILE.json (Python's sidecar=).

#include "grating/output/output_format.hpp"
#include "grating/spiral/stimulus_writer.hpp"
#include "mex_arguments.hpp"
#include "mex_calls.hpp"
#include "mex_interrupt.hpp"
#include "mex_transpose.hpp"
#include "mex_warnings.hpp"
#include "mex_wording.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestravel::mex {
namespace {

constexpr std::string_view function = "kestravel_save";

// The pairs of kestravel_spiral, kestravel_frames' count and phase_step, and the file's bits.
bool saved_parameter(const Parameter& parameter) {
    return parameter.group != ParameterGroup::File || parameter.key == "bits";
}

std::optional<SampleFormat> sample_of(const mxArray* image) {
    if (mxIsComplex(image) || mxIsSparse(image)) return std::nullopt;
    switch (mxGetClassID(image)) {
    case mxUINT8_CLASS:
        return SampleFormat::U8;
    case mxUINT16_CLASS:
        return SampleFormat::U16;
    case mxSINGLE_CLASS:
        return SampleFormat::F32;
    default:
        return std::nullopt;
    }
}

void set(StimulusJob& stimulus, std::string_view key, const std::string& text) {
    try {
        set_parameter(stimulus, key, text);
    } catch (const Refused& e) {
        throw refused(function, e.refusal());
    }
}

template <typename T>
std::vector<FrameRecord> write(const StimulusWriter& writer, const mxArray* image) {
    const SpiralParams& p = writer.model().params; // a size in degrees is in pixels here
    const auto h = static_cast<std::size_t>(p.height);
    const auto w = static_cast<std::size_t>(p.width);
    const auto frames = static_cast<std::size_t>(writer.stimulus().frames);
    const T* columns = static_cast<const T*>(mxGetData(image));
    std::vector<T> rows(h * w * frames);
    for (std::size_t f = 0; f < frames; ++f)
        transpose(columns + f * h * w, rows.data() + f * h * w, w, h, w);
    std::vector<FrameRecord> records;
    run_interruptibly([&](const std::atomic<int>& stop) {
        WriteControl control;
        control.record = true;
        control.stop = &stop;
        records = writer.write_values(std::span<const T>(rows), control);
    });
    return records;
}

} // namespace

mxArray* frame_summaries(const std::vector<FrameRecord>& records) {
    const char* fields[] = {"file", "sha256", "min", "max"};
    mxArray* out = mxCreateStructMatrix(static_cast<mwSize>(records.size()), 1, 4, fields);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto index = static_cast<mwIndex>(i);
        mxSetField(out, index, "file", mxCreateString(records[i].file.c_str()));
        mxSetField(out, index, "sha256", mxCreateString(records[i].values.sha256.c_str()));
        mxSetField(out, index, "min", mxCreateDoubleScalar(records[i].values.min));
        mxSetField(out, index, "max", mxCreateDoubleScalar(records[i].values.max));
    }
    return out;
}

void save_call(int nlhs, mxArray* plhs[], Inputs args) {
    constexpr std::string_view options[] = {"class"};
    check_outputs(function, nlhs, 1);
    if (args.size() < 2)
        throw bad_call(function, "takes the file and the image first: "
                                 "kestravel_save(FILE, IMG, 'name', value, ...)");
    const std::string file = text_of(function, "file", args[0]);
    const mxArray* image = args[1];
    const std::optional<SampleFormat> sample = sample_of(image);
    if (!sample)
        throw bad_type(function, "IMG must be uint8, uint16 or single, not " +
                                     std::string(mxIsComplex(image) ? "complex " : "") +
                                     mxGetClassName(image) +
                                     ": draw it with 'class', 'uint8', 'uint16' or 'single'");
    const std::string drawn(class_name(*sample));
    ImageFormat format{};
    try {
        format = image_format_from_name(file);
    } catch (const Error& e) {
        throw bad_value(function, e.message());
    }
    try {
        check_sample_format(format, *sample);
    } catch (const Error& e) {
        throw bad_value(function, e.message() + "; IMG is " + drawn);
    }
    const mwSize dimensions = mxGetNumberOfDimensions(image);
    const mwSize* dims = mxGetDimensions(image);
    if (dimensions > 3 || mxIsEmpty(image))
        throw bad_value(function, "IMG must be H x W, or H x W x N for frames");
    const auto height = static_cast<std::int64_t>(dims[0]);
    const auto width = static_cast<std::int64_t>(dims[1]);
    const auto count = static_cast<std::int64_t>(dimensions == 3 ? dims[2] : 1);

    const Pairs pairs = read_pairs(function, args.subspan(2), saved_parameter, options);
    bool record = pairs.option("class") != nullptr;
    for (const std::string& key : pairs.given)
        if (key != "bits") record = true;
    const bool stacked = dimensions == 3 || pairs.has("frames");

    StimulusJob stimulus = pairs.stimulus;
    if (record) {
        if (const mxArray* value = pairs.option("class");
            value && class_of(function, value) != *sample)
            throw bad_value(function, "the pairs draw " +
                                          std::string(class_name(class_of(function, value))) +
                                          " values, IMG is " + drawn);
        if (!pairs.has("frames") && stacked) stimulus.frames = static_cast<std::int32_t>(count);
    } else {
        set(stimulus, "size", std::to_string(width) + "x" + std::to_string(height));
        set(stimulus, "no-sidecar", "true");
        if (stacked) {
            set(stimulus, "frames", std::to_string(count));
            set(stimulus, "phase-step", "0");
        }
    }
    if (*sample == SampleFormat::U16) set(stimulus, "bits", "16");
    set(stimulus, "output", file);

    std::optional<StimulusWriter> writer;
    try {
        writer.emplace(stimulus, stacked);
    } catch (const Refused& e) {
        throw refused(function, e.refusal());
    } catch (const Error& e) {
        throw bad_value(function, e.message());
    }
    // The size the pairs draw is the model's (a size in degrees is rounded there).
    if (const SpiralParams& p = writer->model().params;
        p.height != height || p.width != width || stimulus.frames != count)
        throw bad_value(function, "the pairs draw " + std::to_string(p.height) + " x " +
                                      std::to_string(p.width) + " x " +
                                      std::to_string(stimulus.frames) + ", IMG is " +
                                      std::to_string(height) + " x " + std::to_string(width) +
                                      " x " + std::to_string(count));
    if (record) warn_background_only(function, writer->model());
    if (writer->format().sample != *sample)
        throw bad_value(function, "'bits', " + std::to_string(stimulus.bits.value_or(8)) +
                                      " needs a " +
                                      std::string(class_name(writer->format().sample)) +
                                      " image, IMG is " + drawn);

    std::vector<FrameRecord> records;
    try {
        switch (*sample) {
        case SampleFormat::U8:
            records = write<std::uint8_t>(*writer, image);
            break;
        case SampleFormat::U16:
            records = write<std::uint16_t>(*writer, image);
            break;
        case SampleFormat::F32:
            records = write<float>(*writer, image);
            break;
        case SampleFormat::F64:
            break; // refused above: no format holds doubles
        }
    } catch (const Refused& e) { // values that are not the picture the pairs draw
        throw refused(function, e.refusal());
    } catch (const Error& e) { // WriteFailed among them: its message names the file
        throw MexError("kestravel:writeFailed", std::string(function) + ": " + e.message());
    }
    if (nlhs > 0) plhs[0] = frame_summaries(records);
}

} // namespace kestravel::mex
