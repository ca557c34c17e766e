#include "grating/spiral/stimulus_writer.hpp"

#include "grating/output/image_writer.hpp"
#include "grating/output/output_file.hpp"
#include "grating/raster/raster.hpp"
#include "grating/spiral/detail/band_buffer.hpp"
#include "grating/spiral/detail/band_worker.hpp"
#include "grating/spiral/detail/file_set_checks.hpp"
#include "grating/spiral/detail/job_checks.hpp"
#include "grating/spiral/detail/written_rows.hpp"
#include "grating/spiral/display_luminance.hpp"
#include "grating/spiral/frame_sequence.hpp"
#include "grating/spiral/local_frequency_map.hpp"
#include "grating/spiral/timing.hpp"
#include "grating/spiral/window_map.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>

namespace kestravel {
namespace {

// Why a replay of an older record may draw other values: its definition let the machine's own
// elementary functions decide the last bit, so a value at a rounding tie could go either way.
std::string earlier_definition_note(int recorded_schema) {
    if (recorded_schema <= 0 || recorded_schema >= 3) return "";
    return ": the record (schema " + std::to_string(recorded_schema) +
           ") was drawn before every elementary function was correctly rounded, with the "
           "drawing machine's own last bits, so values that sat at a rounding tie can differ "
           "by one level";
}

// At most this many bytes of values per band. Large, because the raster draws rows mirrored
// about the centre in pairs when both lie in one band (half the work for a centred stimulus):
// smaller bands would double the drawing of every image up to this size. Larger images are drawn
// in several bands, each encoded while the next is drawn.
constexpr std::size_t band_bytes = std::size_t{8} << 20;

// The local frequency map (2, H, W) as a .npy file; its planes' summaries.
std::vector<ValueSummary> write_sf_map(OutputFile& file, const SpiralModel& model) {
    const std::int32_t width = model.params.width;
    const std::int32_t height = model.params.height;
    std::vector<float> values(2 * static_cast<std::size_t>(width) *
                              static_cast<std::size_t>(height));
    local_frequency_map(model, values);
    const OutputFormat format{ImageFormat::Npy, SampleFormat::F32};
    ImageWriter writer(file, format, width, height, 2, true);
    writer.write_rows(std::span<const float>(values));
    writer.finish();
    file.park();
    return writer.summaries();
}

// The job's luminance table, for files of 8- or 16-bit levels. Throws Refused.
std::optional<Calibration> calibration_of_job(const CalibrationRequest& request,
                                              const OutputFormat& format) {
    if (request.colours && format.image != ImageFormat::Png && format.image != ImageFormat::Npy)
        refuse("colours", RefusalKind::Conflict,
               "{colours} writes an RGB .png or .npy file, not a ." +
                   std::string(format_name(format.image)) + " file");
    // Two colours as float32 values: each channel's value itself, no levels.
    if (request.colours && !request.calibrates() && format.sample == SampleFormat::F32)
        return std::nullopt;
    if (!request.calibrates() && !request.colours) return std::nullopt;
    if (request.pseudogray && format.image != ImageFormat::Png)
        refuse("pseudogray", RefusalKind::Conflict,
               "{pseudogray} writes an RGB .png file, not a ." +
                   std::string(format_name(format.image)) + " file");
    if (format.sample != SampleFormat::U8 && format.sample != SampleFormat::U16) {
        const std::string key = request.lut ? "lut" : request.gamma ? "gamma" : "dither";
        refuse(key, RefusalKind::Conflict,
               "{" + key + "} needs a file of 8- or 16-bit levels, not float32 values");
    }
    return Calibration(request, format.sample == SampleFormat::U16 ? 16 : 8);
}

std::optional<CalibrationRecord> record_of(const std::optional<Calibration>& calibration) {
    if (!calibration) return std::nullopt;
    return CalibrationRecord{calibration->lut_sha256(), calibration->luminance().front(),
                             calibration->luminance().back()};
}

SampleFormat sample_of_job(const StimulusJob& stimulus, ImageFormat image) {
    if (image == ImageFormat::Npy) return SampleFormat::F32;
    return stimulus.bits == 16 ? SampleFormat::U16 : SampleFormat::U8;
}

} // namespace

// Where a frame's values come from: the raster, or memory already drawn.
template <typename T> class StimulusWriter::Source {
  public:
    Source() = default; // the raster
    explicit Source(std::span<const T> values) : values_(values), drawn_(true) {}

    bool draws() const { return !drawn_; }
    std::span<const T> values() const { return values_; }
    std::span<const T> rows(std::size_t frame_values, std::int32_t frame, std::int32_t first,
                            std::size_t width, std::int32_t rows) const {
        return values_.subspan(static_cast<std::size_t>(frame) * frame_values +
                                   static_cast<std::size_t>(first) * width,
                               static_cast<std::size_t>(rows) * width);
    }

  private:
    std::span<const T> values_;
    bool drawn_ = false;
};

StimulusWriter::StimulusWriter(StimulusJob stimulus, bool stack)
    : stimulus_(std::move(stimulus)), stack_(stack) {
    if (!stimulus_.output)
        refuse("output", RefusalKind::Missing, "an output file is needed: -o FILE");
    const std::string& file = *stimulus_.output;
    const ImageFormat image = image_format_from_name(file);
    if (image == ImageFormat::Npy && stimulus_.bits)
        refuse("bits", RefusalKind::Conflict,
               "{bits} cannot be used with a .npy file: it holds float32 values");
    format_ = output_format(file, sample_of_job(stimulus_, image));
    calibration_ = calibration_of_job(stimulus_.calibration, format_);
    if (calibration_) format_.channels = calibration_->channels();
    if (stimulus_.calibration.colours) format_.channels = 3;
    if (calibration_ && asks_for_luminance(stimulus_.params))
        stimulus_.params.units.display_luminance = display_luminance(*calibration_);

    clock_and_count_frames(stimulus_);
    check_frame_names(stimulus_, image);
    // The last frame's numbers must be numbers too.
    check_frame_steps(stimulus_);
    model_ = resolve(stimulus_.params);
    if (stimulus_.sf_map) sf_map_file_ = checked_sf_map_name(*stimulus_.sf_map);
    if (image == ImageFormat::Npy || stimulus_.frames == 1) {
        files_.push_back(file);
    } else {
        for (std::int32_t f = 0; f < stimulus_.frames; ++f)
            files_.push_back(frame_file_name(file, f));
    }
    if (stimulus_.mask) mask_file_ = checked_mask_name(*stimulus_.mask, files_, sf_map_file_);
    // The last frame's name is the longest: its number has the most digits.
    if (stimulus_.sidecar) {
        check_recorded_name("output", files_.back());
        if (stimulus_.sf_map) check_recorded_name("sf-map", sf_map_file_);
        if (stimulus_.mask) check_recorded_name("mask", mask_file_);
    }
    // Beside the file a link leads to, which is the one replaced.
    if (stimulus_.sidecar) record_file_ = sidecar_file_name(written_path(file));
}

SpiralModel StimulusWriter::model_of_frame(std::int32_t frame, double phase_degrees) const {
    return kestravel::frame_model(stimulus_, model_, frame, phase_degrees);
}

SpiralModel StimulusWriter::frame_model(std::int32_t frame) const {
    return model_of_frame(frame, frame_phase(stimulus_, frame));
}

MaskRecord StimulusWriter::write_mask(OutputFile& file) const {
    const std::int32_t width = model_.params.width;
    const std::int32_t height = model_.params.height;
    const std::int32_t planes = window_turns(stimulus_) ? stimulus_.frames : 1;
    std::vector<float> values(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const OutputFormat format{ImageFormat::Npy, SampleFormat::F32};
    ImageWriter writer(file, format, width, height, planes, planes > 1);
    for (std::int32_t f = 0; f < planes; ++f) {
        window_map(model_of_frame(f, frame_phase(stimulus_, f)), values);
        writer.write_rows(std::span<const float>(values));
    }
    writer.finish();
    file.park();
    return {mask_file_, writer.summaries()};
}

std::optional<FrameTiming> StimulusWriter::frame_timing(std::int32_t frame, double phase) const {
    if (!timed(stimulus_)) return std::nullopt;
    const FrameState state = frame_state(stimulus_, frame, phase);
    return FrameTiming{frame, state.time, state.rotation, state.contrast};
}

// One write of the job's files: the set checked, each frame drawn band by band and encoded beside
// the drawing, the map, mask and record written, and only then every file committed.
template <typename T> class StimulusWriter::Run {
  public:
    Run(const StimulusWriter& job, const Source<T>& source, const WriteControl& control);
    std::vector<FrameRecord> operator()();

  private:
    void check_source() const;
    void check_file_set();
    OutputFile& open(const std::string& name);
    void allocate_bands();
    void write_frame(std::int32_t f, BandWorker& worker);
    std::span<T> draw_band(const SpiralModel& model, std::int32_t f, std::int32_t first,
                           std::int32_t rows);
    void check_frame_hash(std::int32_t f);
    void finish_file(std::int32_t f);
    void write_beside();
    void commit();
    [[noreturn]] void fail() const;
    double phase_of(std::int32_t f) const;

    const StimulusWriter& job_;
    const Source<T> source_; // a span and a flag
    const WriteControl& control_;
    std::int32_t width_;
    std::int32_t height_;
    std::int32_t frames_;
    std::size_t frame_values_;
    std::size_t channels_;
    std::int32_t band_;
    bool one_file_;
    std::string current_; // the file at fault, when something fails
    std::vector<std::unique_ptr<OutputFile>> outputs_;
    std::vector<std::string> names_;
    BandBuffer<T> buffers_[2]; // one drawn while the other is encoded
    BandBuffer<double> drawn_; // a calibrated band's values
    std::int32_t serial_ = 0;  // bands drawn so far: which buffer is free
    std::unique_ptr<ImageWriter> writer_;
    std::vector<std::uint64_t> counts_;   // a calibrated frame's pixels per level
    std::vector<double> mean_luminances_; // per calibrated frame
    std::vector<FrameRecord> records_;
};

template <typename T>
StimulusWriter::Run<T>::Run(const StimulusWriter& job, const Source<T>& source,
                            const WriteControl& control)
    : job_(job), source_(source), control_(control), width_(job.model_.params.width),
      height_(job.model_.params.height), frames_(job.stimulus_.frames),
      frame_values_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)),
      channels_(static_cast<std::size_t>(job.format_.channels)),
      band_(static_cast<std::int32_t>(std::clamp<std::size_t>(
          band_bytes / (static_cast<std::size_t>(width_) * channels_ * sizeof(T)), 1,
          static_cast<std::size_t>(height_)))),
      one_file_(job.format_.image == ImageFormat::Npy), current_(job.files_.front()) {}

template <typename T> std::vector<FrameRecord> StimulusWriter::Run<T>::operator()() {
    check_source();
    try {
        if (control_.before_write) control_.before_write();
        check_file_set();
        allocate_bands();
        {
            BandWorker worker;
            for (std::int32_t f = 0; f < frames_; ++f)
                write_frame(f, worker);
        }
        write_beside();
        commit();
        return std::move(records_);
    } catch (...) {
        fail();
    }
}

template <typename T> void StimulusWriter::Run<T>::check_source() const {
    if (!source_.draws() && (job_.calibration_ || job_.format_.channels != 1))
        throw Error("the levels of a calibrated file are drawn by the writer, not given");
    if (!source_.draws() &&
        source_.values().size() != frame_values_ * static_cast<std::size_t>(frames_))
        throw Error("the values do not fill " + std::to_string(frames_) + " frames of " +
                    std::to_string(width_) + " x " + std::to_string(height_));
}

template <typename T> double StimulusWriter::Run<T>::phase_of(std::int32_t f) const {
    return control_.frame_phases.empty() ? frame_phase(job_.stimulus_, f)
                                         : control_.frame_phases[static_cast<std::size_t>(f)];
}

// Before anything is drawn: no two files of the set are one, a replay's files are its own, and
// the images fit in the free space.
template <typename T> void StimulusWriter::Run<T>::check_file_set() {
    std::vector<std::string> set = job_.files_;
    if (control_.record && !job_.record_file_.empty()) set.push_back(job_.record_file_);
    if (!job_.sf_map_file_.empty()) set.push_back(job_.sf_map_file_);
    if (!job_.mask_file_.empty()) set.push_back(job_.mask_file_);
    check_distinct_files(set, current_);
    check_replay_files(set, control_, current_);
    check_free_space(job_.files_, job_.format_, width_ * job_.format_.channels, height_, frames_);
}

template <typename T> OutputFile& StimulusWriter::Run<T>::open(const std::string& name) {
    current_ = name;
    names_.push_back(name);
    outputs_.push_back(std::make_unique<OutputFile>(name, full_path(name), control_.stop));
    return *outputs_.back();
}

// Band buffers, allocated once for the whole job and left uninitialised (the raster writes every
// value). An image of one band needs one.
template <typename T> void StimulusWriter::Run<T>::allocate_bands() {
    if (!source_.draws()) return;
    const std::size_t band_values =
        static_cast<std::size_t>(band_) * static_cast<std::size_t>(width_);
    buffers_[0] = band_buffer<T>(band_values * channels_);
    if (band_ < height_) buffers_[1] = band_buffer<T>(band_values * channels_);
    if (job_.calibration_ || channels_ == 3) drawn_ = band_buffer<double>(band_values);
}

template <typename T> void StimulusWriter::Run<T>::write_frame(std::int32_t f, BandWorker& worker) {
    if (!writer_) {
        const std::string& name = job_.files_[one_file_ ? 0 : static_cast<std::size_t>(f)];
        writer_ = std::make_unique<ImageWriter>(open(name), job_.format_, width_, height_,
                                                one_file_ ? frames_ : 1, job_.stack_);
    }
    const SpiralModel model = source_.draws() ? job_.model_of_frame(f, phase_of(f)) : SpiralModel{};
    const auto w = static_cast<std::size_t>(width_);
    for (std::int32_t first = 0; first < height_; first += band_) {
        if (control_.stop != nullptr && control_.stop->load() != 0) throw Stopped();
        const std::int32_t rows = std::min(band_, height_ - first);
        if (!source_.draws()) {
            writer_->write_rows(source_.rows(frame_values_, f, first, w, rows));
            continue;
        }
        const std::span<T> part = draw_band(model, f, first, rows);
        ImageWriter* into = writer_.get();
        worker.submit([into, part] { into->write_rows(std::span<const T>(part)); });
        if (control_.progress)
            control_.progress(std::int64_t{f} * height_ + first + rows,
                              std::int64_t{frames_} * height_);
    }
    worker.wait();
    check_frame_hash(f);
    if (job_.calibration_ && job_.calibration_->counts_levels())
        mean_luminances_.push_back(job_.calibration_->mean_luminance(std::exchange(counts_, {})));
    if (!one_file_ || f == frames_ - 1) finish_file(f);
}

// Draws rows [first, first + rows) of frame f into the free band buffer.
template <typename T>
std::span<T> StimulusWriter::Run<T>::draw_band(const SpiralModel& model, std::int32_t f,
                                               std::int32_t first, std::int32_t rows) {
    const std::size_t count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(width_);
    const std::span<T> part(buffers_[band_ < height_ ? serial_++ % 2 : 0].get(), count * channels_);
    written_rows(model, job_.calibration_ ? &*job_.calibration_ : nullptr, job_.two_colours(), f,
                 first, rows, part, drawn_.get(), counts_, control_.stop);
    return part;
}

// A tampered record stops at its first wrong frame, not after the last.
template <typename T> void StimulusWriter::Run<T>::check_frame_hash(std::int32_t f) {
    if (static_cast<std::size_t>(f) >= control_.expected_sha256.size()) return;
    const std::string& drawn_sha256 = writer_->summaries().back().sha256;
    const std::string& expected = control_.expected_sha256[static_cast<std::size_t>(f)];
    if (drawn_sha256 == expected) return;
    current_ = job_.files_[one_file_ ? 0 : static_cast<std::size_t>(f)];
    throw Error("the values drawn do not match the record's sha256 " + expected + " (drawn: " +
                drawn_sha256 + ")" + earlier_definition_note(control_.recorded_schema));
}

// The file ending with frame f is complete: closed until the commit (a sequence of any length
// holds no descriptor per frame), and one record per frame it holds.
template <typename T> void StimulusWriter::Run<T>::finish_file(std::int32_t f) {
    writer_->finish();
    outputs_.back()->park();
    const auto& summaries = writer_->summaries();
    const std::int32_t first_frame = one_file_ ? 0 : f;
    for (std::size_t s = 0; s < summaries.size(); ++s) {
        const auto frame = first_frame + static_cast<std::int32_t>(s);
        records_.push_back({phase_of(frame), names_.back(), summaries[s],
                            mean_luminances_.empty()
                                ? std::nullopt
                                : std::optional(mean_luminances_.at(std::size_t(frame))),
                            job_.frame_timing(frame, phase_of(frame))});
    }
    writer_.reset();
}

// The files beside the pictures: the frequency map (one serves every frame: the phase and the
// wedge do not move the gradient), the mask and the record.
template <typename T> void StimulusWriter::Run<T>::write_beside() {
    std::optional<SfMapRecord> map;
    if (!job_.sf_map_file_.empty()) {
        const std::vector<ValueSummary> planes = write_sf_map(open(job_.sf_map_file_), job_.model_);
        map = SfMapRecord{job_.sf_map_file_, planes.at(0), planes.at(1)};
    }
    std::optional<MaskRecord> mask;
    if (!job_.mask_file_.empty()) mask = job_.write_mask(open(job_.mask_file_));
    if (!control_.record || job_.record_file_.empty()) return;
    const std::string text = sidecar_json(job_.stimulus_, job_.model_, job_.format_, records_, map,
                                          record_of(job_.calibration_), mask);
    open(job_.record_file_)
        .write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Everything is complete: now the files replace what was there, images first. A replay's own
// files exist only as it draws them: changed since, they are the user's.
template <typename T> void StimulusWriter::Run<T>::commit() {
    if (control_.keep_other_files)
        for (std::size_t i = 0; i < outputs_.size(); ++i)
            if (outputs_[i]->replaces_other_bytes())
                throw WriteFailed(names_[i] +
                                      " is not the file its record made (it differs from what "
                                      "the record draws): a replay replaces only its record's "
                                      "own files",
                                  names_[i], EEXIST);
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        current_ = names_[i];
        outputs_[i]->commit();
    }
}

// The failure under way as a WriteFailed naming the file at fault; the files not committed go
// with their OutputFile.
template <typename T> void StimulusWriter::Run<T>::fail() const {
    try {
        throw;
    } catch (const WriteFailed&) {
        throw;
    } catch (const FileError& e) {
        const std::string reason = file_error_reason(e.error_number());
        throw WriteFailed(reason.empty() ? e.message() : e.message() + ": " + reason, current_,
                          e.error_number());
    } catch (const Error& e) {
        throw WriteFailed(e.message(), current_);
    } catch (const std::bad_alloc&) {
        // What the job allocates for its values: one band buffer, or two when there are several.
        const std::size_t job_memory = !source_.draws() ? 0
                                                        : static_cast<std::size_t>(band_) *
                                                              static_cast<std::size_t>(width_) *
                                                              sizeof(T) * (band_ < height_ ? 2 : 1);
        throw WriteFailed("out of memory: drawing the image needs " + memory_words(job_memory) +
                              " for its values",
                          current_, ENOMEM);
    } catch (const std::exception& e) {
        throw WriteFailed(e.what(), current_);
    }
}

std::vector<FrameRecord> StimulusWriter::write(const WriteControl& control) const {
    switch (format_.sample) {
    case SampleFormat::U8:
        return Run<std::uint8_t>(*this, Source<std::uint8_t>(), control)();
    case SampleFormat::U16:
        return Run<std::uint16_t>(*this, Source<std::uint16_t>(), control)();
    case SampleFormat::F32:
    case SampleFormat::F64: // no format holds doubles; output_format() never gives them
        return Run<float>(*this, Source<float>(), control)();
    }
    return {};
}

// A record claims that its parameters draw the values beside it: drawn again and compared, value
// by value, before anything is written.
template <typename T>
void StimulusWriter::check_drawn(std::span<const T> values, const WriteControl& control) const {
    if (!control.record || record_file_.empty()) return;
    const std::size_t width = static_cast<std::size_t>(model_.params.width);
    const std::int32_t height = model_.params.height;
    const std::size_t frame_values = width * static_cast<std::size_t>(height);
    if (values.size() != frame_values * static_cast<std::size_t>(stimulus_.frames))
        return; // Run refuses the count, naming the shape
    const auto band = static_cast<std::int32_t>(std::clamp<std::size_t>(
        band_bytes / (width * sizeof(T)), 1, static_cast<std::size_t>(height)));
    std::vector<T> drawn(static_cast<std::size_t>(band) * width);
    std::uint64_t differing = 0;
    for (std::int32_t f = 0; f < stimulus_.frames; ++f) {
        const SpiralModel model = frame_model(f);
        for (std::int32_t first = 0; first < height; first += band) {
            const std::int32_t rows = std::min(band, height - first);
            const std::span<T> part(drawn.data(), static_cast<std::size_t>(rows) * width);
            draw_rows(model, first, rows, part, control.stop);
            const T* given = values.data() + static_cast<std::size_t>(f) * frame_values +
                             static_cast<std::size_t>(first) * width;
            for (std::size_t i = 0; i < part.size(); ++i)
                if (std::memcmp(&part[i], &given[i], sizeof(T)) != 0) ++differing;
        }
    }
    if (differing == 0) return;
    const std::string count = std::to_string(differing);
    refuse("", RefusalKind::Conflict,
           "the array is not the picture these parameters draw: " + count +
               (differing == 1 ? " pixel differs" : " pixels differ"),
           {count});
}

std::vector<FrameRecord> StimulusWriter::write_values(std::span<const std::uint8_t> values,
                                                      const WriteControl& control) const {
    check_drawn(values, control);
    return Run<std::uint8_t>(*this, Source<std::uint8_t>(values), control)();
}
std::vector<FrameRecord> StimulusWriter::write_values(std::span<const std::uint16_t> values,
                                                      const WriteControl& control) const {
    check_drawn(values, control);
    return Run<std::uint16_t>(*this, Source<std::uint16_t>(values), control)();
}
std::vector<FrameRecord> StimulusWriter::write_values(std::span<const float> values,
                                                      const WriteControl& control) const {
    check_drawn(values, control);
    return Run<float>(*this, Source<float>(values), control)();
}

} // namespace kestravel
