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

// Shared by the helpers below, so that each error they word starts with the public function's
// name.
constexpr std::string_view function = "kestravel_save";

// The pairs of kestravel_spiral, kestravel_frames' count and phase_step, and the file's bits.
bool saved_parameter(const Parameter& parameter) {
    return parameter.group != ParameterGroup::File || parameter.key == "bits";
}

// Gives nothing for complex, sparse and other classes, double included: the array is not
// converted, and saved_image words the refusal.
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

// Sets a parameter from its text form and rewords a refusal as this function's error, so saved_job
// can chain settings without a try block of its own.
void set(StimulusJob& stimulus, std::string_view key, const std::string& text) {
    try {
        set_parameter(stimulus, key, text);
    } catch (const Refused& e) {
        throw refused(function, e.refusal());
    }
}

template <typename T>
std::vector<FrameRecord> write(const StimulusWriter& writer, const mxArray* image) {
    // T must be the image's own class, since the data pointer is cast without a test; write_image
    // picks it from saved.sample.
    const SpiralParams& p = writer.model().params; // a size in degrees is in pixels here
    const auto h = static_cast<std::size_t>(p.height);
    const auto w = static_cast<std::size_t>(p.width);
    const auto frames = static_cast<std::size_t>(writer.stimulus().frames);
    const T* columns = static_cast<const T*>(mxGetData(image));
    std::vector<T> rows(h * w * frames);
    // Height and width are swapped because the input is column-major: each image column is read as
    // one row of h values. In a 2 x 3 image, the pixel at row 0, column 2 is read from 2 * 2 + 0 =
    // 4 and stored at 0 * 3 + 2 = 2.
    for (std::size_t f = 0; f < frames; ++f)
        transpose(columns + f * h * w, rows.data() + f * h * w, w, h, w);
    std::vector<FrameRecord> records;
    // The array was copied into rows beforehand, so the work on the other thread reads plain C++
    // memory and not the interpreter's array. The records are read once the work has ended; if it
    // throws, they are dropped.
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
    // With no records this is a 0 x 1 struct that still has its four fields.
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

namespace {

// The image and file of a call, checked: its class, the file's format, its dimensions.
struct SavedImage {
    std::string file;
    // Borrowed from the call's arguments: not freed here, and usable only while the call runs.
    const mxArray* image = nullptr;
    SampleFormat sample{};
    std::string drawn; // its class's name
    std::int64_t height = 0;
    std::int64_t width = 0;
    std::int64_t count = 0; // frames
    // Kept apart from count because a single frame can be a plain image or a stack of one.
    bool stacked = false;   // H x W x N
};

SavedImage saved_image(Inputs args) {
    if (args.size() < 2)
        throw bad_call(function, "takes the file and the image first: "
                                 "kestravel_save(FILE, IMG, 'name', value, ...)");
    SavedImage saved;
    saved.file = text_of(function, "file", args[0]);
    saved.image = args[1];
    const std::optional<SampleFormat> sample = sample_of(saved.image);
    if (!sample)
        throw bad_type(function, "IMG must be uint8, uint16 or single, not " +
                                     std::string(mxIsComplex(saved.image) ? "complex " : "") +
                                     mxGetClassName(saved.image) +
                                     ": draw it with 'class', 'uint8', 'uint16' or 'single'");
    saved.sample = *sample;
    saved.drawn = class_name(*sample);
    ImageFormat format{};
    try {
        format = image_format_from_name(saved.file);
    } catch (const Error& e) {
        throw bad_value(function, e.message());
    }
    try {
        check_sample_format(format, *sample);
    } catch (const Error& e) {
        throw bad_value(function, e.message() + "; IMG is " + saved.drawn);
    }
    // Trailing dimensions of 1 are dropped by the interpreter, so an H x W x 1 array reports two
    // dimensions and is taken as one unstacked image. dims[2] may be read only when there are
    // three.
    const mwSize dimensions = mxGetNumberOfDimensions(saved.image);
    const mwSize* dims = mxGetDimensions(saved.image);
    if (dimensions > 3 || mxIsEmpty(saved.image))
        throw bad_value(function, "IMG must be H x W, or H x W x N for frames");
    saved.height = static_cast<std::int64_t>(dims[0]);
    saved.width = static_cast<std::int64_t>(dims[1]);
    saved.count = static_cast<std::int64_t>(dimensions == 3 ? dims[2] : 1);
    saved.stacked = dimensions == 3;
    return saved;
}

// The job that writes the image: with parameters given, the stimulus they draw (and its record);
// without, a file of the image's own size and no record.
StimulusJob saved_job(const Pairs& pairs, const SavedImage& saved, bool record, bool stacked) {
    // Starts from the pairs, then fills in what the array itself tells. Without a record the size
    // text is width first: a 480 x 640 array sets "640x480".
    StimulusJob stimulus = pairs.stimulus;
    if (record) {
        if (const mxArray* value = pairs.option("class");
            value && class_of(function, value) != saved.sample)
            throw bad_value(function, "the pairs draw " +
                                          std::string(class_name(class_of(function, value))) +
                                          " values, IMG is " + saved.drawn);
        // A stack of 12 sets 12 frames by itself. A 'frames' pair is left as given, and check_size
        // refuses it if it differs from the array's count.
        if (!pairs.has("frames") && stacked)
            stimulus.frames = static_cast<std::int32_t>(saved.count);
    } else {
        set(stimulus, "size", std::to_string(saved.width) + "x" + std::to_string(saved.height));
        set(stimulus, "no-sidecar", "true");
        // No pairs describe this stack, so its length comes from the array and the phase step is
        // set to 0.
        if (stacked) {
            set(stimulus, "frames", std::to_string(saved.count));
            set(stimulus, "phase-step", "0");
        }
    }
    // The array's class settles the depth here, so a uint16 image needs no 'bits' pair.
    if (saved.sample == SampleFormat::U16) set(stimulus, "bits", "16");
    set(stimulus, "output", saved.file);
    return stimulus;
}

// The size the pairs draw is the model's (a size in degrees is rounded there).
void check_size(const StimulusWriter& writer, std::int32_t frames, const SavedImage& saved) {
    // This has to pass before write runs, because write takes its loop bounds from the model and
    // the job, not from the array.
    const SpiralParams& p = writer.model().params;
    if (p.height != saved.height || p.width != saved.width || frames != saved.count)
        throw bad_value(function, "the pairs draw " + std::to_string(p.height) + " x " +
                                      std::to_string(p.width) + " x " + std::to_string(frames) +
                                      ", IMG is " + std::to_string(saved.height) + " x " +
                                      std::to_string(saved.width) + " x " +
                                      std::to_string(saved.count));
}

std::vector<FrameRecord> write_image(const StimulusWriter& writer, const SavedImage& saved) {
    try {
        switch (saved.sample) {
        case SampleFormat::U8:
            return write<std::uint8_t>(writer, saved.image);
        case SampleFormat::U16:
            return write<std::uint16_t>(writer, saved.image);
        case SampleFormat::F32:
            return write<float>(writer, saved.image);
        case SampleFormat::F64:
            break; // refused before: no format holds doubles
        }
    } catch (const Refused& e) { // values that are not the picture the pairs draw
        throw refused(function, e.refusal());
    } catch (const Error& e) { // WriteFailed among them: its message names the file
        throw MexError("kestravel:writeFailed", std::string(function) + ": " + e.message());
    }
    // Reached only through the F64 case, which sample_of does not produce; it gives every path a
    // return value.
    return {};
}

} // namespace

void save_call(int nlhs, mxArray* plhs[], Inputs args) {
    constexpr std::string_view options[] = {"class"};
    check_outputs(function, nlhs, 1);
    const SavedImage saved = saved_image(args);
    const Pairs pairs = read_pairs(function, args.subspan(2), saved_parameter, options);
    // 'bits' alone describes the file, not the picture, so it asks for no record: 'bits', 16
    // writes just the image, while adding a stimulus parameter, or 'class', turns the record on.
    bool record = pairs.option("class") != nullptr;
    for (const std::string& key : pairs.given)
        if (key != "bits") record = true;
    // A 'frames' pair makes even an H x W image a stack, which is how a sequence of one frame can
    // be told from a single picture.
    const bool stacked = saved.stacked || pairs.has("frames");
    const StimulusJob stimulus = saved_job(pairs, saved, record, stacked);

    // Optional so that construction can sit inside the try while the writer outlives it. An Error
    // here is reported as a bad value; one during writing becomes kestravel:writeFailed.
    std::optional<StimulusWriter> writer;
    try {
        writer.emplace(stimulus, stacked);
    } catch (const Refused& e) {
        throw refused(function, e.refusal());
    } catch (const Error& e) {
        throw bad_value(function, e.message());
    }
    check_size(*writer, stimulus.frames, saved);
    if (record) warn_background_only(function, writer->model());
    // Compares the sample type the writer settled on with the array's class, before write_image
    // hands over values of that class.
    if (writer->format().sample != saved.sample)
        throw bad_value(function, "'bits', " + std::to_string(stimulus.bits.value_or(8)) +
                                      " needs a " +
                                      std::string(class_name(writer->format().sample)) +
                                      " image, IMG is " + saved.drawn);
    const std::vector<FrameRecord> records = write_image(*writer, saved);
    // With no output requested plhs is left alone, so a bare call yields no struct.
    if (nlhs > 0) plhs[0] = frame_summaries(records);
}

} // namespace kestravel::mex
