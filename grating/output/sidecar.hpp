#pragma once
// The record written beside each output (FILE.json): every input, every derived value, the
// format, the frames and the program version, so that the stimulus can be made again exactly.

#include "grating/output/output_format.hpp"
#include "grating/output/sha256.hpp"
#include "grating/spiral/model.hpp"
#include "grating/spiral/parameters.hpp"

#include <span>
#include <string>
#include <string_view>

namespace kestravel {

struct FrameRecord {
    double phase_degrees = 0; // the frame's phase input
    std::string file;         // the output file name, as written
    ValueSummary values;      // sha256, min and max of the values written
};

// The record's form: 1 was written by 0.1.0 (params in the model's own names); 2 has the
// params in the batch keys and value forms, so that they are a valid batch line.
inline constexpr int sidecar_schema = 2;

// The JSON text, keys in a fixed order, two-space indentation, a final newline. Reals are the
// shortest decimal that reads back to the same double; an unset optional (and a value that is
// not finite) is null.
std::string sidecar_json(const StimulusJob& stimulus, const SpiralModel& model,
                         const OutputFormat& format, std::span<const FrameRecord> frames);

// The record's file name: the output's name with ".json" added.
std::string sidecar_file_name(std::string_view output_file);

// The shortest decimal text that reads back to the same double ("0.1", "1e-300", "-0"); "null"
// when it is not finite.
std::string json_number(double value);

// A JSON string literal, quotes included; UTF-8 passes through, control characters are escaped.
std::string json_string(std::string_view text);

} // namespace kestravel
