#pragma once
// One stimulus job from its parameters to its files: the model, the frames, the file names and the
// format; then the drawing in bands, the encoding and hashing (on a second thread, while the next
// band is drawn), the record, and the commit of every file of the set together. The renderer and
// Python both write through it.

#include "grating/error.hpp"
#include "grating/output/output_format.hpp"
#include "grating/output/sidecar.hpp"
#include "grating/spiral/calibration.hpp"
#include "grating/spiral/model.hpp"
#include "grating/spiral/parameters.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestravel {

class OutputFile;

struct WriteControl {
    // Called once, just before the first file is opened (the batch's same-file order).
    std::function<void()> before_write;
    // When it becomes non-zero (a signal), the job stops between rows, leaving nothing.
    const std::atomic<int>* stop = nullptr;
    // A replay: frame f's values must hash to expected_sha256[f], or nothing is written.
    std::vector<std::string> expected_sha256;
    // The schema of the record replayed (0: none). Records before schema 3 were drawn with the
    // machine's own elementary functions, so a value at a last-bit tie may come out otherwise.
    int recorded_schema = 0;
    // A replay's recorded frame phases, in place of phase + f * phase_step.
    std::vector<double> frame_phases;
    // A replay: the record it reads, which no file of the job may be (by device and inode).
    std::string source_record;
    // A replay keeps what it did not make: an existing file is replaced only when it is one of
    // `own_files` (the record's own outputs) and holds exactly the bytes the job writes.
    bool keep_other_files = false;
    std::vector<std::string> own_files;
    // Whether the record is written (when the job asks for one).
    bool record = true;
    // Called after each band of rows is drawn: the rows of every frame done so far, and the
    // total (frames x height).
    std::function<void(std::int64_t done, std::int64_t total)> progress;
};

// A failure while writing: the message (with the reason, for a file the system refused), the
// file it concerns, and the system's error number (0 when the failure is not the system's).
class WriteFailed : public Error {
  public:
    WriteFailed(const std::string& message, std::string file, int error_number = 0)
        : Error(message), file_(std::move(file)), error_number_(error_number) {}
    const std::string& file() const { return file_; }
    int error_number() const { return error_number_; }

  private:
    std::string file_;
    int error_number_;
};

class StimulusWriter {
  public:
    // Every check that needs no file: the output name and its format, bits, frames and the model.
    // With `stack`, a .npy file has a frame axis even for one frame. Throws Refused.
    explicit StimulusWriter(StimulusJob stimulus, bool stack = false);

    const StimulusJob& stimulus() const { return stimulus_; }
    const SpiralModel& model() const { return model_; } // frame 0's
    const OutputFormat& format() const { return format_; }
    const std::vector<std::string>& files() const { return files_; } // one per file written
    const std::string& record_file() const { return record_file_; }  // "" when none
    const std::string& sf_map_file() const { return sf_map_file_; }  // "" when none
    const std::string& mask_file() const { return mask_file_; }      // "" when none

    // Draws every frame and writes the files, committing them only when all are complete; a
    // failure or a stop leaves no file and no debris. Files that cannot fit in the free space of
    // their file system are refused before anything is drawn. One FrameRecord per frame. Throws
    // WriteFailed.
    std::vector<FrameRecord> write(const WriteControl& control = {}) const;

    // The same with the values already drawn (frames x height x width, row-major): Python's and
    // Octave's save. With a record to write, the values must be the picture the parameters
    // draw, or nothing is written: throws Refused saying how many pixels differ.
    std::vector<FrameRecord> write_values(std::span<const std::uint8_t> values,
                                          const WriteControl& control = {}) const;
    std::vector<FrameRecord> write_values(std::span<const std::uint16_t> values,
                                          const WriteControl& control = {}) const;
    std::vector<FrameRecord> write_values(std::span<const float> values,
                                          const WriteControl& control = {}) const;

    // Frame f as its file holds it, drawn in memory and written nowhere: format().channels values
    // a pixel (levels through the calibration, RGB with --colours or --pseudogray), row-major.
    // T is the file's sample: std::uint8_t, std::uint16_t or float. With `model`, frame f drawn
    // from that model (frame_model(f) at another supersample: a quick look). Throws Stopped.
    template <typename T>
    std::vector<T> frame_values(std::int32_t frame, const std::atomic<int>* stop = nullptr) const {
        return frame_values<T>(frame, frame_model(frame), stop);
    }
    template <typename T>
    std::vector<T> frame_values(std::int32_t frame, const SpiralModel& model,
                                const std::atomic<int>* stop = nullptr) const;

    // The model of frame f (frame 0's is model()).
    SpiralModel frame_model(std::int32_t frame) const;
    // Frame f's model drawn with a given phase (its wedge turned by f wedge steps).
    SpiralModel model_of_frame(std::int32_t frame, double phase_degrees) const;

  private:
    // The two colours a file's values are drawn between (no calibration: RGB values), or null.
    const Colours* two_colours() const {
        return !calibration_ && format_.channels == 3 ? &*stimulus_.calibration.colours : nullptr;
    }
    // Writes the window weight of frame 0, or of every frame when the window turns.
    MaskRecord write_mask(OutputFile& file) const;
    // A clocked frame's row of the record's frame table; nothing without a clock.
    std::optional<FrameTiming> frame_timing(std::int32_t frame, double phase) const;
    template <typename T> class Source;
    template <typename T>
    void check_drawn(std::span<const T> values, const WriteControl& control) const;
    template <typename T> class Run;

    StimulusJob stimulus_;
    bool stack_ = false;
    SpiralModel model_;
    OutputFormat format_;
    std::vector<std::string> files_;
    std::string record_file_;
    std::string sf_map_file_;
    std::string mask_file_;
    std::optional<Calibration> calibration_; // with --lut, --gamma or --dither
};

} // namespace kestravel
