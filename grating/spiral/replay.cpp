#include "grating/spiral/replay.hpp"

#include "grating/output/output_file.hpp"
#include "grating/output/sidecar.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace kestravel {
namespace {

using nlohmann::json;

[[noreturn]] void not_a_record(const std::string& why) {
    throw Error("not a Kestravel record: " + why);
}

const json& member(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) not_a_record(std::string("no \"") + key + "\"");
    return *it;
}

// A number or null of a schema 1 record, as its batch text.
std::optional<std::string> number_text(const json& value) {
    if (value.is_null()) return std::nullopt;
    if (!value.is_number()) not_a_record("a parameter is not a number");
    return value.dump();
}

std::string ring_text(const json& ring) {
    return member(ring, "radius").dump() + "," + member(ring, "edge").dump();
}

// A record's max-frequency as it was drawn: older versions drew above 0.5, which a new job may
// not ask for, and their records still replay byte for byte.
void recorded_max_frequency(StimulusJob& stimulus, const json& value) {
    if (value.is_null()) return;
    if (value.is_string()) // with a unit: written by a version that refuses above 0.5 already
        return set_parameter(stimulus, "max-frequency", value.get<std::string>());
    if (!value.is_number()) not_a_record("a parameter is not a number");
    const double f = value.get<double>();
    if (f > 0.5)
        stimulus.params.max_frequency = f;
    else
        set_parameter(stimulus, "max-frequency", value.dump());
}

// Schema 1 kept the model's own names: the same parameters in the batch's terms.
StimulusJob job_of_schema_1(const json& params, const json& output) {
    StimulusJob stimulus;
    const auto set = [&](const char* key, const std::optional<std::string>& text) {
        if (text) set_parameter(stimulus, key, *text);
    };
    set("size", member(params, "width").dump() + "x" + member(params, "height").dump());
    const json& x = member(params, "centre_x");
    const json& y = member(params, "centre_y");
    if (!x.is_null() && !y.is_null()) set("center", x.dump() + "," + y.dump());
    const json& type = member(params, "type");
    set("type", type == "archimedes" ? "archimedes" : "log");
    for (const char* key :
         {"n", "a", "k", "phi", "p", "phase", "mean", "contrast", "background", "supersample"})
        set(key, number_text(member(params, key)));
    set("clip", member(params, "clip").dump());
    for (const char* key : {"aperture", "inner"})
        if (const json& ring = member(params, key); !ring.is_null()) set(key, ring_text(ring));
    set("fade-centre", member(params, "fade_centre").dump());
    set("fade-edge", number_text(member(params, "fade_edge")));
    recorded_max_frequency(stimulus, member(params, "max_frequency"));
    if (member(output, "sample") == "uint16") set("bits", "16");
    return stimulus;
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

} // namespace

Replay replay_from_record(std::string_view text, const std::string& record_path,
                          const std::optional<std::string>& output) {
    json record;
    try {
        record = json::parse(text);
    } catch (const json::exception& e) {
        not_a_record("not valid JSON (" + std::string(e.what()) + ")");
    }
    if (!record.is_object() || record.value("program", "") != "Kestravel")
        not_a_record("no \"program\": \"Kestravel\"");
    const int schema = record.contains("schema") ? record["schema"].get<int>() : 1;
    if (schema < 1 || schema > sidecar_schema)
        throw Error("the record's schema " + std::to_string(schema) +
                    " is newer than this program reads (" + std::to_string(sidecar_schema) + ")");
    const json& frames = member(record, "frames");
    if (!frames.is_array() || frames.empty()) not_a_record("no frames");

    Replay replay;
    replay.schema = schema;
    replay.control.recorded_schema = schema;
    if (schema == 1) {
        replay.stimulus = job_of_schema_1(member(record, "params"), member(record, "output"));
    } else {
        json params = member(record, "params");
        json max_frequency = nullptr;
        if (params.is_object() && params.contains("max-frequency")) {
            max_frequency = params["max-frequency"];
            params.erase("max-frequency");
        }
        replay.stimulus = job_from_json(params.dump(), StimulusJob{});
        recorded_max_frequency(replay.stimulus, max_frequency);
    }
    for (const json& frame : frames) {
        replay.control.expected_sha256.push_back(member(frame, "sha256").get<std::string>());
        replay.control.frame_phases.push_back(member(frame, "phase").get<double>());
    }
    replay.stimulus.frames = static_cast<std::int32_t>(frames.size());
    replay.stimulus.frames_given = true;
    if (replay.stimulus.frames > 1 && !replay.stimulus.phase_step) // schema 1 keeps the phases only
        replay.stimulus.phase_step =
            replay.control.frame_phases[1] - replay.control.frame_phases[0];
    replay.stimulus.output = output ? *output : without_json_suffix(record_path);
    // The map goes beside the pictures, under its own name.
    if (replay.stimulus.sf_map)
        replay.stimulus.sf_map = beside(*replay.stimulus.output, *replay.stimulus.sf_map);
    replay.stimulus.sidecar = output.has_value();
    return replay;
}

Replay replay_from_file(const std::string& record_path, const std::optional<std::string>& output) {
    std::ifstream in(record_path, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    if (!in || in.bad())
        throw Error("cannot read the record " + record_path + ": " + std::strerror(errno));
    return replay_from_record(text.str(), record_path, output);
}

} // namespace kestravel
