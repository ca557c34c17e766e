#pragma once
// The record written beside each output (FILE.json): every input, every derived value, the
// format, the frames and the program version, so that the stimulus can be made again exactly.

#include "grating/json_text.hpp"
#include "grating/output/output_format.hpp"
#include "grating/output/sha256.hpp"
#include "grating/spiral/model.hpp"
#include "grating/spiral/parameters.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestravel {

// A frame of a sequence on a clock (--fps): its index, its time in seconds, the degrees the
// pattern has turned and its contrast.
struct FrameTiming {
    std::int32_t index = 0;
    double time = 0;
    double rotation = 0;
    double contrast = 1;
};

struct FrameRecord {
    double phase_degrees = 0;               // the frame's phase input
    std::string file;                       // the output file name, as written
    ValueSummary values;                    // sha256, min and max of the values written
    std::optional<double> mean_luminance{}; // a calibrated file's, from its levels' luminance
    std::optional<FrameTiming> timing{};    // on a clock
};

// The local frequency map written with the pictures (--sf-map): its file and the summaries of
// its two planes, the frequency and the direction.
struct SfMapRecord {
    std::string file;
    ValueSummary frequency;
    ValueSummary direction;
};

// The window weight written with the pictures (--mask): its file and the summary of each plane
// (one, or one per frame when the window turns).
struct MaskRecord {
    std::string file;
    std::vector<ValueSummary> planes;
};

// The display a calibrated file is for (--lut, --gamma, --dither): the table's file's SHA-256
// ("" for a gamma law or a linear display), and the luminance of its first and last level.
struct CalibrationRecord {
    std::string lut_sha256;
    double luminance_min = 0;
    double luminance_max = 1;
};

// The record's form: 1 was written by 0.1.0 (params in the model's own names); 2 has the
// params in the batch keys and value forms, so that they are a valid batch line.
// 3: drawn with every elementary function correctly rounded (2 and 1: the machine's own).
inline constexpr int sidecar_schema = 3;

// The JSON text, keys in a fixed order, two-space indentation, a final newline. Reals are the
// shortest decimal that reads back to the same double; an unset optional (and a value that is
// not finite) is null.
// With ppd, the model's lengths are given in degrees too ("degrees"), and a map is recorded
// ("sf_map") when there is one, and a calibration ("calibration", and each frame's
// "mean_luminance"); records without them are as they were.
std::string sidecar_json(const StimulusJob& stimulus, const SpiralModel& model,
                         const OutputFormat& format, std::span<const FrameRecord> frames,
                         const std::optional<SfMapRecord>& sf_map = std::nullopt,
                         const std::optional<CalibrationRecord>& calibration = std::nullopt,
                         const std::optional<MaskRecord>& mask = std::nullopt);

// The lengths the model uses, in pixels or (with ppd) in degrees, as keys and JSON values:
// "size" [W, H], "center" [X, Y], "a", "aperture" and "inner" [R, EDGE], "fade_edge", "gauss",
// "max_frequency" (cycles per pixel, or per degree), "alias_radius", each where it applies.
// Degrees are the pixel values divided by ppd (frequencies times ppd), held as doubles.
std::vector<std::pair<std::string, std::string>> length_values(const SpiralModel& model,
                                                               bool degrees);

// The same as the members of one JSON object on one line: {"size":[...],...}.
std::string length_object(const SpiralModel& model, bool degrees);

// The longest file name a record holds (a frame's, the map's, the mask's), in bytes of its JSON
// text less the quotes: the writer refuses a longer one where it writes a record, so that every
// record it writes is under the reader's caps (record_text.hpp).
inline constexpr std::size_t max_record_name = 1024;

// The record's file name: the output's name with ".json" added.
std::string sidecar_file_name(std::string_view output_file);

} // namespace kestravel
