#include "grating/spiral/stimulus_writer.hpp"

#include "grating/output/image_writer.hpp"
#include "grating/output/output_file.hpp"
#include "grating/raster/raster.hpp"
#include "grating/spiral/detail/band_buffer.hpp"
#include "grating/spiral/display_luminance.hpp"
#include "grating/spiral/local_frequency_map.hpp"
#include "grating/spiral/timing.hpp"
#include "grating/spiral/window_map.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unordered_map>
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

// Runs one task at a time on a thread of its own: the encoding and hashing of a band while the
// caller draws the next. submit() waits for the task before, and passes on its failure.
class BandWorker {
  public:
    BandWorker() : thread_([this] { loop(); }) {}
    ~BandWorker() {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !task_; });
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    BandWorker(const BandWorker&) = delete;
    BandWorker& operator=(const BandWorker&) = delete;

    void submit(std::function<void()> task) {
        wait();
        {
            const std::lock_guard lock(mutex_);
            task_ = std::move(task);
        }
        changed_.notify_all();
    }

    // Waits for the task under way; rethrows its failure.
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !task_; });
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }

  private:
    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return quit_ || task_; });
            if (!task_) return;
            lock.unlock();
            std::exception_ptr failure;
            try {
                task_();
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            task_ = nullptr;
            if (failure && !failure_) failure_ = failure;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> task_;
    std::exception_ptr failure_;
    bool quit_ = false;
    std::thread thread_; // last: starts once the rest is ready
};

// --wedge-step turns a wedge from frame to frame: it needs both.
void check_wedge_step(const StimulusJob& stimulus) {
    if (!stimulus.wedge_step) return;
    if (!stimulus.params.wedge)
        refuse("wedge-step", RefusalKind::Missing, "{wedge-step} needs {wedge}");
    if (stimulus.frames < 2)
        refuse("wedge-step", RefusalKind::Missing, "{wedge-step} needs {frames}");
    check_frame_steps(stimulus);
}

// A name the record holds fits its share of the record's cap (record_text.hpp).
void check_recorded_name(const char* key, const std::string& name) {
    if (json_string(name).size() - 2 > max_record_name)
        refuse(key, RefusalKind::OutOfRange,
               "{" + std::string(key) +
                   "} is too long for its record: a record holds file names "
                   "of at most " +
                   std::to_string(max_record_name) + " bytes (a control character takes 6)",
               {name});
}

std::string checked_sf_map_name(const std::string& name) {
    if (image_format_of(name) != ImageFormat::Npy)
        refuse("sf-map", RefusalKind::Malformed,
               "{sf-map} must name a .npy file, not '" + name + "'", {name});
    return name;
}

// --mask: a .npy file that is none of the job's other files by name (a link to one is found when
// the files are opened).
std::string checked_mask_name(const std::string& name, const std::vector<std::string>& pictures,
                              const std::string& sf_map) {
    if (image_format_of(name) != ImageFormat::Npy)
        refuse("mask", RefusalKind::Malformed, "{mask} must name a .npy file, not '" + name + "'",
               {name});
    if (name == sf_map || std::find(pictures.begin(), pictures.end(), name) != pictures.end())
        refuse("mask", RefusalKind::Conflict,
               "{mask} '" + name + "' is one of the job's own files: name a file of its own",
               {name});
    return name;
}

// Whether the window turns from frame to frame (a wedge stepped or rotated).
bool window_turns(const StimulusJob& stimulus) {
    return stimulus.params.wedge && stimulus.frames > 1 &&
           (stimulus.wedge_step || (timed(stimulus) && stimulus.rotate));
}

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

// A size in bytes as a person reads it: "512 KiB", "3.2 GiB".
std::string memory_words(std::size_t bytes) {
    static constexpr const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    auto value = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 || value >= 100 ? "%.0f %s" : "%.1f %s", value,
                  units[unit]);
    return text;
}

// The least a job's image files can take: their values' bytes, exactly or nearly for BMP, PGM
// and NPY; a PNG's deflated rows at least 1/1032 of them (deflate's best ratio).
std::uint64_t least_bytes(const OutputFormat& format, std::int32_t width, std::int32_t height,
                          std::int32_t frames_in_file) {
    const std::uint64_t values =
        std::uint64_t(width) * std::uint64_t(height) * std::uint64_t(frames_in_file);
    switch (format.image) {
    case ImageFormat::Png:
        return values * (format.sample == SampleFormat::U16 ? 2 : 1) / 1032;
    case ImageFormat::Pgm:
        return values * (format.sample == SampleFormat::U16 ? 2 : 1);
    case ImageFormat::Bmp:
        return values * 3;
    case ImageFormat::Npy:
        return values * 4;
    }
    return 0;
}

// Refuses, before anything is drawn, files that cannot fit in the free space of their file
// system (each new file is complete before the one it replaces goes). Files on devices and
// pipes, and directories that cannot be examined, are left to the writing to report.
void check_free_space(const std::vector<std::string>& files, const OutputFormat& format,
                      std::int32_t width, std::int32_t height, std::int32_t frames) {
    const bool one_file = format.image == ImageFormat::Npy;
    const std::uint64_t each = least_bytes(format, width, height, one_file ? frames : 1);
    struct Room {
        std::string directory;
        std::uint64_t needed = 0;
        std::uint64_t free = 0;
    };
    std::map<unsigned long, Room> rooms;               // by file system id
    std::map<std::string, unsigned long> file_systems; // each directory's file system id
    for (const std::string& file : files) {
        const std::string target = written_path(file);
        struct stat st {};
        if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) continue;
        // The frames of a sequence share a directory: one statvfs for it.
        const std::string directory = directory_of(target);
        auto known = file_systems.find(directory);
        if (known == file_systems.end()) {
            struct statvfs fs {};
            if (::statvfs(directory.c_str(), &fs) != 0) continue;
            known = file_systems.emplace(directory, fs.f_fsid).first;
            Room& room = rooms[fs.f_fsid];
            if (room.directory.empty()) {
                room.directory = directory;
                room.free = std::uint64_t(fs.f_bavail) * std::uint64_t(fs.f_frsize);
            }
        }
        rooms[known->second].needed += each;
    }
    for (const auto& [id, room] : rooms)
        if (room.needed > room.free)
            throw FileError("the files need at least " + memory_words(room.needed) +
                                " but the file system of " + full_path(room.directory) + " has " +
                                memory_words(room.free) + " free",
                            ENOSPC);
}

// A replay's files, checked before anything is drawn: none is the record being replayed, and
// unless asked otherwise none replaces an existing file that is not one of the record's own.
void check_replay_files(const std::vector<std::string>& files, const WriteControl& control,
                        std::string& current) {
    if (!control.source_record.empty()) {
        const std::string record = file_identity(control.source_record);
        for (const std::string& file : files)
            if (file_identity(file) == record) {
                current = file;
                throw Error(file + " is the record being replayed: a replay never writes over "
                                   "its record");
            }
    }
    if (!control.keep_other_files) return;
    std::set<std::string> own;
    for (const std::string& file : control.own_files)
        own.insert(file_identity(file));
    for (const std::string& file : files) {
        struct stat st {};
        if (::stat(written_path(file).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (own.count(file_identity(file)) == 0)
            throw WriteFailed(file + " exists and the record did not make it: a replay replaces "
                                     "only its record's own files",
                              file, EEXIST);
    }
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

// Draws rows as the model's doubles and turns them into the calibration's levels.
template <typename T>
void draw_levels(const SpiralModel& model, const Calibration& calibration, std::int32_t frame,
                 std::int32_t first, std::int32_t rows, std::span<T> out, double* values,
                 std::vector<std::uint64_t>& counts, const std::atomic<int>* stop) {
    if constexpr (std::is_integral_v<T>) {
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
        for (std::size_t at = 0; at < drawn.size(); ++at)
            for (std::size_t c = 0; c < 3; ++c)
                out[3 * at + c] =
                    static_cast<float>(colours[0][c] + drawn[at] * (colours[1][c] - colours[0][c]));
    } else {
        throw Error("a file of two colours' levels is drawn through its calibration");
    }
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

    apply_clock(stimulus_);
    if (stimulus_.frames < 1 || stimulus_.frames > max_frames)
        refuse("frames", RefusalKind::OutOfRange,
               "{frames} must be between 1 and " + std::to_string(max_frames),
               {std::to_string(stimulus_.frames)});
    // A step with no frames to step through is a forgotten --frames.
    if (stimulus_.phase_step && stimulus_.frames == 1 && !stimulus_.frames_given)
        refuse("phase-step", RefusalKind::Missing, "{phase-step} needs {frames}");
    // On a clock, frames may differ by their time alone (a ramp, a counterphase) or not at all.
    if (stimulus_.frames > 1 && !stimulus_.phase_step && !stimulus_.wedge_step && !timed(stimulus_))
        refuse("phase-step", RefusalKind::Missing, "{frames} needs {phase-step}");
    check_wedge_step(stimulus_);
    // A run of # in a directory would put each frame in a directory of its own.
    if (stimulus_.frames > 1 && image != ImageFormat::Npy && !has_frame_number(file) &&
        file.find('#') != std::string::npos)
        refuse("output", RefusalKind::Malformed,
               "with {frames}, the run of # for the frame number must be in the file's name, not "
               "in a directory (" +
                   file + ")",
               {file});
    if (stimulus_.frames > 1 && image != ImageFormat::Npy && !has_frame_number(file))
        refuse("output", RefusalKind::Conflict,
               "with {frames}, the output name needs a run of # for the frame number "
               "(drift_###.png), or a .npy file",
               {file});
    // Which run would number the frames is a guess the name must not leave open.
    if (stimulus_.frames > 1 && image != ImageFormat::Npy && frame_number_runs(file) > 1)
        refuse("output", RefusalKind::Malformed,
               "with {frames}, the output name needs one run of # for the frame number, not " +
                   std::to_string(frame_number_runs(file)) + " (" + file + ")",
               {file});
    // The last frame's phase must be a number too.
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
    const bool turned = stimulus_.params.wedge && stimulus_.wedge_step && frame != 0;
    if (!turned && !timed(stimulus_) && phase_degrees == stimulus_.params.phase &&
        std::signbit(phase_degrees) == std::signbit(stimulus_.params.phase))
        return model_;
    return resolve(frame_params(stimulus_, frame, phase_degrees));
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

template <typename T>
std::vector<FrameRecord> StimulusWriter::run(const Source<T>& source,
                                             const WriteControl& control) const {
    const std::int32_t width = model_.params.width;
    const std::int32_t height = model_.params.height;
    const std::int32_t frames = stimulus_.frames;
    const auto w = static_cast<std::size_t>(width);
    const std::size_t frame_values = w * static_cast<std::size_t>(height);
    const auto channels = static_cast<std::size_t>(format_.channels);
    const auto band = static_cast<std::int32_t>(std::clamp<std::size_t>(
        band_bytes / (w * channels * sizeof(T)), 1, static_cast<std::size_t>(height)));
    if (!source.draws() && (calibration_ || format_.channels != 1))
        throw Error("the levels of a calibrated file are drawn by the writer, not given");
    if (!source.draws() &&
        source.values().size() != frame_values * static_cast<std::size_t>(frames))
        throw Error("the values do not fill " + std::to_string(frames) + " frames of " +
                    std::to_string(width) + " x " + std::to_string(height));
    const auto phase_of = [&](std::int32_t f) {
        return control.frame_phases.empty() ? frame_phase(stimulus_, f)
                                            : control.frame_phases[static_cast<std::size_t>(f)];
    };

    // What the job allocates for its values: one band buffer, or two when there are several
    // bands (one drawn while the other is encoded).
    const std::size_t job_memory =
        !source.draws() ? 0
                        : static_cast<std::size_t>(band) * w * sizeof(T) * (band < height ? 2 : 1);

    std::string current = files_.front();
    try {
        if (control.before_write) control.before_write();
        // Two files of the set that are one file (a link, another spelling) would overwrite
        // each other: refused before anything is written.
        std::vector<std::string> set = files_;
        if (control.record && !record_file_.empty()) set.push_back(record_file_);
        if (!sf_map_file_.empty()) set.push_back(sf_map_file_);
        if (!mask_file_.empty()) set.push_back(mask_file_);
        std::unordered_map<std::string, std::size_t> seen;
        for (std::size_t i = 0; i < set.size(); ++i) {
            const auto [at, fresh] = seen.emplace(file_identity(set[i]), i);
            if (!fresh) {
                current = set[i];
                throw Error(set[at->second] + " and " + set[i] + " are the same file");
            }
        }
        check_replay_files(set, control, current);
        check_free_space(files_, format_, width * format_.channels, height, frames);
        std::vector<std::unique_ptr<OutputFile>> outputs;
        std::vector<std::string> names;
        const auto open = [&](const std::string& name) -> OutputFile& {
            current = name;
            names.push_back(name);
            outputs.push_back(std::make_unique<OutputFile>(name, full_path(name), control.stop));
            return *outputs.back();
        };

        // Band buffers, allocated once for the whole job and left uninitialised (the raster
        // writes every value): one is drawn while the other is encoded. An image of one band
        // needs one.
        const std::size_t band_values = static_cast<std::size_t>(band) * w;
        BandBuffer<T> buffers[2];
        BandBuffer<double> drawn; // a calibrated band's values
        if (source.draws()) {
            buffers[0] = band_buffer<T>(band_values * channels);
            if (band < height) buffers[1] = band_buffer<T>(band_values * channels);
            if (calibration_ || channels == 3) drawn = band_buffer<double>(band_values);
        }
        std::vector<FrameRecord> records;
        std::vector<std::uint64_t> counts;   // a calibrated frame's pixels per level
        std::vector<double> mean_luminances; // per calibrated frame
        std::unique_ptr<ImageWriter> writer;
        std::int32_t serial = 0; // bands drawn so far: which buffer is free
        const bool one_file = format_.image == ImageFormat::Npy;
        {
            BandWorker worker;
            for (std::int32_t f = 0; f < frames; ++f) {
                if (!writer) {
                    const std::string& name = files_[one_file ? 0 : static_cast<std::size_t>(f)];
                    writer = std::make_unique<ImageWriter>(open(name), format_, width, height,
                                                           one_file ? frames : 1, stack_);
                }
                const SpiralModel model =
                    source.draws() ? model_of_frame(f, phase_of(f)) : SpiralModel{};
                for (std::int32_t first = 0; first < height; first += band) {
                    if (control.stop != nullptr && control.stop->load() != 0) throw Stopped();
                    const std::int32_t rows = std::min(band, height - first);
                    const std::size_t count = static_cast<std::size_t>(rows) * w;
                    if (!source.draws()) {
                        writer->write_rows(source.rows(frame_values, f, first, w, rows));
                        continue;
                    }
                    const std::span<T> part(buffers[band < height ? serial++ % 2 : 0].get(),
                                            count * channels);
                    if (calibration_)
                        draw_levels(model, *calibration_, f, first, rows, part, drawn.get(), counts,
                                    control.stop);
                    else if (channels == 3)
                        draw_colour_values(model, *stimulus_.calibration.colours, first, rows, part,
                                           drawn.get(), control.stop);
                    else
                        draw_rows(model, first, rows, part, control.stop);
                    ImageWriter* into = writer.get();
                    worker.submit([into, part] { into->write_rows(std::span<const T>(part)); });
                    if (control.progress)
                        control.progress(std::int64_t{f} * height + first + rows,
                                         std::int64_t{frames} * height);
                }
                worker.wait();
                // A tampered record stops at its first wrong frame, not after the last.
                if (static_cast<std::size_t>(f) < control.expected_sha256.size()) {
                    const std::string& drawn_sha256 = writer->summaries().back().sha256;
                    const std::string& expected =
                        control.expected_sha256[static_cast<std::size_t>(f)];
                    if (drawn_sha256 != expected) {
                        current = files_[one_file ? 0 : static_cast<std::size_t>(f)];
                        throw Error("the values drawn do not match the record's sha256 " +
                                    expected + " (drawn: " + drawn_sha256 + ")" +
                                    earlier_definition_note(control.recorded_schema));
                    }
                }
                if (calibration_ && calibration_->counts_levels())
                    mean_luminances.push_back(
                        calibration_->mean_luminance(std::exchange(counts, {})));
                if (!one_file || f == frames - 1) {
                    writer->finish();
                    // Closed until the commit: a sequence of any length holds no descriptor
                    // per frame.
                    outputs.back()->park();
                    // One summary per frame the file holds: the frames since the last file.
                    const auto& summaries = writer->summaries();
                    const std::int32_t first_frame = one_file ? 0 : f;
                    for (std::size_t s = 0; s < summaries.size(); ++s) {
                        const auto frame = first_frame + static_cast<std::int32_t>(s);
                        records.push_back(
                            {phase_of(frame), names.back(), summaries[s],
                             mean_luminances.empty()
                                 ? std::nullopt
                                 : std::optional(mean_luminances.at(std::size_t(frame))),
                             frame_timing(frame, phase_of(frame))});
                    }
                    writer.reset();
                }
            }
        }

        // One map serves every frame: the phase and the wedge do not move the gradient.
        std::optional<SfMapRecord> map;
        if (!sf_map_file_.empty()) {
            const std::vector<ValueSummary> planes = write_sf_map(open(sf_map_file_), model_);
            map = SfMapRecord{sf_map_file_, planes.at(0), planes.at(1)};
        }
        std::optional<MaskRecord> mask;
        if (!mask_file_.empty()) mask = write_mask(open(mask_file_));
        if (control.record && !record_file_.empty()) {
            const std::string text = sidecar_json(stimulus_, model_, format_, records, map,
                                                  record_of(calibration_), mask);
            OutputFile& record = open(record_file_);
            record.write(
                std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        }
        // A replay's own files exist only as it draws them: changed since, they are the user's.
        if (control.keep_other_files)
            for (std::size_t i = 0; i < outputs.size(); ++i)
                if (outputs[i]->replaces_other_bytes())
                    throw WriteFailed(names[i] +
                                          " is not the file its record made (it differs from "
                                          "what the record draws): a replay replaces only its "
                                          "record's own files",
                                      names[i], EEXIST);
        // Everything is complete: now the files replace what was there, images first.
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            current = names[i];
            outputs[i]->commit();
        }
        return records;
    } catch (const WriteFailed&) {
        throw;
    } catch (const FileError& e) {
        const std::string reason = file_error_reason(e.error_number());
        throw WriteFailed(reason.empty() ? e.message() : e.message() + ": " + reason, current,
                          e.error_number());
    } catch (const Error& e) {
        throw WriteFailed(e.message(), current);
    } catch (const std::bad_alloc&) {
        throw WriteFailed("out of memory: drawing the image needs " + memory_words(job_memory) +
                              " for its values",
                          current, ENOMEM);
    } catch (const std::exception& e) {
        throw WriteFailed(e.what(), current);
    }
}

std::vector<FrameRecord> StimulusWriter::write(const WriteControl& control) const {
    switch (format_.sample) {
    case SampleFormat::U8:
        return run(Source<std::uint8_t>(), control);
    case SampleFormat::U16:
        return run(Source<std::uint16_t>(), control);
    case SampleFormat::F32:
    case SampleFormat::F64: // no format holds doubles; output_format() never gives them
        return run(Source<float>(), control);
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
        return; // run() refuses the count, naming the shape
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
    return run(Source<std::uint8_t>(values), control);
}
std::vector<FrameRecord> StimulusWriter::write_values(std::span<const std::uint16_t> values,
                                                      const WriteControl& control) const {
    check_drawn(values, control);
    return run(Source<std::uint16_t>(values), control);
}
std::vector<FrameRecord> StimulusWriter::write_values(std::span<const float> values,
                                                      const WriteControl& control) const {
    check_drawn(values, control);
    return run(Source<float>(values), control);
}

} // namespace kestravel
