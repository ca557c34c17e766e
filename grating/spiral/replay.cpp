#include "grating/spiral/replay.hpp"

#include "grating/output/output_file.hpp"
#include "grating/output/sidecar.hpp"
#include "grating/spiral/detail/record_reader.hpp"
#include "grating/spiral/frame_sequence.hpp"
#include "grating/spiral/record_text.hpp"
#include "grating/spiral/timing.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>
#include <nlohmann/json.hpp>

namespace kestravel {
namespace {

using detail::json;
using detail::RecordReader;

// A number or null of a schema 1 record, as its batch text.
std::optional<std::string> number_text(const RecordReader& reader, const json& params,
                                       const char* key) {
    const json& value = reader.member(params, "params", key);
    if (value.is_null()) return std::nullopt;
    if (!value.is_number()) reader.wrong_type(std::string("params.") + key, "a number", value);
    return value.dump();
}

std::string ring_text(const RecordReader& reader, const json& ring, const std::string& where) {
    if (!ring.is_object()) reader.wrong_type(where, "an object", ring);
    return reader.typed(ring, where, "radius", json::value_t::number_float).dump() + "," +
           reader.typed(ring, where, "edge", json::value_t::number_float).dump();
}

// A record's max-frequency as it was drawn: older versions drew above 0.5, which a new job may
// not ask for, and their records still replay byte for byte.
void recorded_max_frequency(const RecordReader& reader, StimulusJob& stimulus, const json& value,
                            const std::string& key) {
    if (value.is_null()) return;
    if (value.is_string()) // with a unit: written by a version that refuses above 0.5 already
        return set_parameter(stimulus, "max-frequency", value.get<std::string>());
    if (!value.is_number()) reader.wrong_type(key, "a number or a string", value);
    const double f = value.get<double>();
    if (f > 0.5)
        stimulus.params.max_frequency = f;
    else
        set_parameter(stimulus, "max-frequency", value.dump());
}

// Schema 1 kept the model's own names: the same parameters in the batch's terms.
StimulusJob job_of_schema_1(const RecordReader& reader, const json& params, const json& output) {
    if (!params.is_object()) reader.wrong_type("params", "an object", params);
    StimulusJob stimulus;
    const auto set = [&](const char* key, const std::optional<std::string>& text) {
        if (text) set_parameter(stimulus, key, *text);
    };
    set("size",
        *number_text(reader, params, "width") + "x" + *number_text(reader, params, "height"));
    const auto x = number_text(reader, params, "centre_x");
    const auto y = number_text(reader, params, "centre_y");
    if (x && y) set("center", *x + "," + *y);
    const std::string type = reader.string_of(params, "params", "type");
    set("type", type == "archimedes" ? "archimedes" : "log");
    for (const char* key :
         {"n", "a", "k", "phi", "p", "phase", "mean", "contrast", "background", "supersample"})
        set(key, number_text(reader, params, key));
    set("clip", reader.typed(params, "params", "clip", json::value_t::boolean).dump());
    for (const char* key : {"aperture", "inner"})
        if (const json& ring = reader.member(params, "params", key); !ring.is_null())
            set(key, ring_text(reader, ring, std::string("params.") + key));
    set("fade-centre",
        reader.typed(params, "params", "fade_centre", json::value_t::boolean).dump());
    set("fade-edge", number_text(reader, params, "fade_edge"));
    recorded_max_frequency(reader, stimulus, reader.member(params, "params", "max_frequency"),
                           "params.max_frequency");
    if (!output.is_object()) reader.wrong_type("output", "an object", output);
    if (reader.string_of(output, "output", "sample") == "uint16") set("bits", "16");
    return stimulus;
}

// Schema 2's params are a batch line; its max-frequency may be one older versions drew.
StimulusJob job_of_schema_2(const RecordReader& reader, const json& params) {
    if (!params.is_object()) reader.wrong_type("params", "an object", params);
    json line = params;
    json max_frequency = nullptr;
    if (line.contains("max-frequency")) {
        max_frequency = line["max-frequency"];
        line.erase("max-frequency");
    }
    StimulusJob stimulus = job_from_json(line.dump(), StimulusJob{});
    recorded_max_frequency(reader, stimulus, max_frequency, "params.max-frequency");
    return stimulus;
}

// The record's schema: a whole number from 1 (0.1.0's records have none) to the newest.
int schema_of(const RecordReader& reader, const json& record) {
    if (!record.contains("schema")) return 1;
    const json& schema = record["schema"];
    if (!schema.is_number()) reader.wrong_type("schema", "a whole number", schema);
    const double value = schema.get<double>();
    const std::string text = schema.dump();
    if (value != std::floor(value)) reader.refuse("the schema " + text + " is not a whole number");
    if (value < 1)
        reader.refuse("the schema " + text + " is not one of 1 to " +
                      std::to_string(sidecar_schema));
    if (value > sidecar_schema)
        reader.fail("the record's schema " + text + " is newer than this program reads (" +
                    std::to_string(sidecar_schema) + ")");
    return static_cast<int>(value);
}

// The keys a record has; any other is refused, as an unknown key of its params is.
void check_keys(const RecordReader& reader, const json& record) {
    static constexpr std::string_view known[] = {"schema",      "program", "version", "output",
                                                 "params",      "model",   "sf_map",  "frames",
                                                 "calibration", "mask"};
    for (const auto& [key, value] : record.items())
        if (std::find(std::begin(known), std::end(known), key) == std::end(known))
            reader.refuse("\"" + key + "\" is not a key of a record");
}

std::string without_json_suffix(const std::string& path) {
    constexpr std::string_view suffix = ".json";
    if (path.size() > suffix.size() && path.ends_with(suffix))
        return path.substr(0, path.size() - suffix.size());
    return path;
}

// The file `name` in the directory of `picture`.
std::string beside(const std::string& picture, const std::string& name) {
    const auto slash = picture.rfind('/');
    const std::string base = name_of(name);
    return slash == std::string::npos ? base : picture.substr(0, slash + 1) + base;
}

// Without an output, the files take the record's own name less ".json": a record renamed so
// that this is no name for its files is refused saying where the name came from.
void check_name_from_record(const std::string& record_path, const StimulusJob& stimulus) {
    const std::string& name = *stimulus.output;
    const std::string why = record_path + ": a replay names its files after the record, " +
                            name_of(record_path) + " without .json: ";
    const std::optional<ImageFormat> image = image_format_of(name);
    if (!image)
        throw Error(why + name_of(name) +
                    " does not end in .png, .bmp, .npy or .pgm; name an output file instead");
    if (stimulus.frames > 1 && *image != ImageFormat::Npy && !has_frame_number(name))
        throw Error(why + name_of(name) + " has no run of # to number its " +
                    std::to_string(stimulus.frames) +
                    " frames (drift_###.png); name an output file instead");
}

// The record's "output": an object naming the sample its values were written as.
std::string recorded_sample(const RecordReader& reader, const json& record) {
    const json& output = reader.member(record, "", "output");
    if (!output.is_object()) reader.wrong_type("output", "an object", output);
    return reader.string_of(output, "output", "sample");
}

// A new output holds the values the record's hashes were taken of, or the hashes cannot match.
void check_output_sample(const std::string& recorded, const StimulusJob& stimulus) {
    const std::optional<ImageFormat> image = image_format_of(*stimulus.output);
    if (!image) return; // refused by the writer, naming the output
    const SampleFormat sample = *image == ImageFormat::Npy ? SampleFormat::F32
                                : stimulus.bits == 16      ? SampleFormat::U16
                                                           : SampleFormat::U8;
    if (recorded != sample_name(sample))
        throw Error("the record holds " + recorded + " values and " + *stimulus.output +
                    " would hold " + std::string(sample_name(sample)) +
                    ": a replay keeps the values, so give a file that holds " + recorded);
}

} // namespace

namespace {

// The record's JSON, measured before it is parsed (a parser meets no depth and no count of values
// it cannot handle), and Kestravel's.
json parsed_record(const RecordReader& reader, std::string_view text) {
    const JsonShape shape = json_shape(text, max_record_depth, max_record_values);
    if (shape.depth > max_record_depth)
        reader.refuse("its brackets nest deeper than " + std::to_string(max_record_depth) +
                      " levels");
    if (shape.values > max_record_values)
        reader.refuse("it holds more than " + std::to_string(max_record_values) + " values");
    json record;
    try {
        record = json::parse(text);
    } catch (const json::parse_error& e) {
        reader.refuse("not valid JSON at byte " + std::to_string(e.byte));
    } catch (const json::exception& e) {
        reader.refuse("not valid JSON (" + std::string(e.what()) + ")");
    }
    if (!record.is_object()) reader.refuse("not a JSON object");
    const auto program = record.find("program");
    if (program != record.end() && !program->is_string())
        reader.wrong_type("program", "a string", *program);
    if (program == record.end() || *program != "Kestravel")
        reader.refuse("no \"program\": \"Kestravel\"");
    return record;
}

// The frames: an array of at most the frames a job draws, counted before any list is built.
const json& recorded_frames(const RecordReader& reader, const json& record) {
    const json& frames = reader.member(record, "", "frames");
    if (!frames.is_array()) reader.wrong_type("frames", "an array", frames);
    if (frames.empty()) reader.refuse("no frames");
    if (frames.size() > static_cast<std::size_t>(max_frames))
        reader.refuse("\"frames\" holds " + std::to_string(frames.size()) +
                      " frames, more than the " + std::to_string(max_frames) + " a job draws");
    return frames;
}

// Each frame's hash and phase, and the record's own files (beside `home`, the record's name
// without .json): the frames', the mask's and the map's.
void read_frames(const RecordReader& reader, const json& record, const json& frames,
                 const std::string& home, Replay& replay) {
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const json& frame = frames[f];
        const std::string where = "frames[" + std::to_string(f) + "]";
        if (!frame.is_object()) reader.wrong_type(where, "an object", frame);
        replay.control.expected_sha256.push_back(reader.string_of(frame, where, "sha256"));
        replay.control.frame_phases.push_back(reader.number_of(frame, where, "phase"));
        const std::string file = beside(home, reader.string_of(frame, where, "file"));
        if (replay.own_files.empty() || replay.own_files.back() != file)
            replay.own_files.push_back(file);
    }
    if (const auto mask = record.find("mask"); mask != record.end()) {
        if (!mask->is_object()) reader.wrong_type("mask", "an object", *mask);
        replay.own_files.push_back(beside(home, reader.string_of(*mask, "mask", "file")));
    }
    if (const auto map = record.find("sf_map"); map != record.end()) {
        if (!map->is_object()) reader.wrong_type("sf_map", "an object", *map);
        replay.own_files.push_back(beside(home, reader.string_of(*map, "sf_map", "file")));
    }
}

// Where the replay writes: the output given (the record's values kept), or the record's own
// names; the map and mask beside the pictures; a record only with an output of its own.
void aim_replay(const std::string& record_path, const std::optional<std::string>& output,
                const std::string& sample, const std::string& home, Replay& replay) {
    replay.stimulus.output = output ? *output : home;
    if (output)
        check_output_sample(sample, replay.stimulus);
    else
        check_name_from_record(record_path, replay.stimulus);
    if (replay.stimulus.sf_map)
        replay.stimulus.sf_map = beside(*replay.stimulus.output, *replay.stimulus.sf_map);
    if (replay.stimulus.mask)
        replay.stimulus.mask = beside(*replay.stimulus.output, *replay.stimulus.mask);
    replay.stimulus.sidecar = output.has_value();
    replay.control.source_record = record_path;
    replay.control.keep_other_files = true;
    replay.control.own_files = replay.own_files;
}

} // namespace

Replay replay_from_record(std::string_view text, const std::string& record_path,
                          const std::optional<std::string>& output) {
    const RecordReader reader(record_path);
    const json record = parsed_record(reader, text);
    const int schema = schema_of(reader, record);
    check_keys(reader, record);
    const std::string sample = recorded_sample(reader, record);
    const json& frames = recorded_frames(reader, record);

    Replay replay;
    replay.schema = schema;
    replay.control.recorded_schema = schema;
    replay.stimulus = schema == 1 ? job_of_schema_1(reader, reader.member(record, "", "params"),
                                                    reader.member(record, "", "output"))
                                  : job_of_schema_2(reader, reader.member(record, "", "params"));
    const std::string home = without_json_suffix(record_path);
    read_frames(reader, record, frames, home, replay);
    replay.stimulus.frames = static_cast<std::int32_t>(frames.size());
    replay.stimulus.frames_given = true;
    // Schema 1 keeps the phases only; a clock's frames take theirs from it.
    if (replay.stimulus.frames > 1 && !replay.stimulus.phase_step && !timed(replay.stimulus))
        replay.stimulus.phase_step =
            replay.control.frame_phases[1] - replay.control.frame_phases[0];
    aim_replay(record_path, output, sample, home, replay);
    return replay;
}

Replay replay_from_file(const std::string& record_path, const std::optional<std::string>& output) {
    const std::string text = read_record_text(record_path);
    try {
        return replay_from_record(text, record_path, output);
    } catch (const std::bad_alloc&) {
        throw Error(record_path + ": not enough memory to read the record (" +
                    std::to_string(text.size()) + " bytes)");
    }
}

} // namespace kestravel
