/*
 * Builds a record as one JSON string in memory and leaves writing it to the caller. sidecar_json
 * opens the root object and hands the same JsonText to write_model, write_beside and write_frames
 * in turn, so the order of the calls is the order of the keys. Nesting is tracked only by a depth
 * and one flag, and nothing checks it, so an open without its matching close gives malformed JSON.
 * length_values returns its values already in JSON form, which lets the indented record and the
 * one-line length_object share them.
 */
#include "grating/output/sidecar.hpp"

#include "grating/extended.hpp"
#include "grating/version.hpp"

#include <cmath>
#include <optional>

namespace kestravel {
namespace {

// Writes one JSON object member per line; nesting by hand, in a fixed order.
class JsonText {
  public:
    // An empty key serves the root and the elements of an array. The flag is set again after
    // start() has cleared it, so that the first member inside gets no comma.
    void open(std::string_view key, char bracket) {
        start(key);
        text_ += bracket;
        ++depth_;
        first_ = true;
    }
    // The depth drops before the line break, which puts the bracket under the line that opened it.
    // A container that got no member still has first_ set and closes on the same line, as {} or
    // []. Clearing first_ afterwards makes the container count as a member of its parent, so the
    // next sibling gets a comma.
    void close(char bracket) {
        --depth_;
        if (!first_) newline();
        text_ += bracket;
        first_ = false;
    }
    // The value goes in unescaped and must already be valid JSON text; strings have to pass
    // through json_string first.
    void raw(std::string_view key, std::string_view value) {
        start(key);
        text_ += value;
    }
    void number(std::string_view key, double value) { raw(key, json_number(value)); }
    void integer(std::string_view key, long long value) { raw(key, std::to_string(value)); }
    void boolean(std::string_view key, bool value) { raw(key, value ? "true" : "false"); }
    void string(std::string_view key, std::string_view value) { raw(key, json_string(value)); }
    void optional(std::string_view key, const std::optional<double>& value) {
        raw(key, value ? json_number(*value) : "null");
    }
    std::string finish() { return text_ + "\n"; }

  private:
    // The separator, the indentation and the key of the next member (no key inside arrays).
    void start(std::string_view key) {
        // At depth 0 only the root bracket is written, with no comma or line break before it.
        // Inside the root, the first member "schema" then becomes a line break, two spaces and the
        // key, and the next one puts its comma at the end of that line.
        if (depth_ > 0) {
            if (!first_) text_ += ',';
            newline();
        }
        first_ = false;
        if (!key.empty()) {
            text_ += json_string(key);
            text_ += ": ";
        }
    }
    void newline() {
        text_ += '\n';
        text_.append(2 * static_cast<std::size_t>(depth_), ' ');
    }

    std::string text_;
    int depth_ = 0;
    // True while the innermost open container has no member yet. One flag is enough for all
    // depths: a parent has at least one member once a child closes, so close() can simply clear
    // it.
    bool first_ = true;
};

} // namespace

// The output's own extension stays, so "a.bmp" gives "a.bmp.json", and outputs that differ only in
// extension get separate records.
std::string sidecar_file_name(std::string_view output_file) {
    return std::string(output_file) + ".json";
}

std::vector<std::pair<std::string, std::string>> length_values(const SpiralModel& model,
                                                               bool degrees) {
    // Without a ppd in the model the divisor is 1, so asking for degrees then yields the pixel
    // values. The arithmetic runs in extended and is rounded to a double once, just before the
    // text is made.
    const extended ppd = degrees && model.ppd ? *model.ppd : 1.0L;
    const auto length = [&](double pixels) {
        return json_number(static_cast<double>(pixels / ppd));
    };
    const auto pair = [&](double x, double y) { return "[" + length(x) + "," + length(y) + "]"; };
    const SpiralParams& p = model.params;
    std::vector<std::pair<std::string, std::string>> values;
    values.emplace_back("size", pair(p.width, p.height));
    values.emplace_back("center", pair(model.centre_x, model.centre_y));
    values.emplace_back("a", length(model.a));
    if (p.aperture) values.emplace_back("aperture", pair(p.aperture->radius, p.aperture->edge));
    if (p.inner) values.emplace_back("inner", pair(p.inner->radius, p.inner->edge));
    values.emplace_back("fade_edge", length(p.fade_edge));
    if (p.gauss) values.emplace_back("gauss", length(*p.gauss));
    // A frequency scales the opposite way to a length: at ppd 40, a length of 200 pixels is 200 /
    // 40 = 5 degrees, while 0.25 cycles per pixel is 0.25 * 40 = 10 cycles per degree.
    values.emplace_back("max_frequency", json_number(static_cast<double>(p.max_frequency * ppd)));
    // Unlike the aperture, inner and gauss entries, which are left out when unset, this key stays
    // and holds null.
    values.emplace_back("alias_radius", model.alias_radius ? length(*model.alias_radius) : "null");
    return values;
}

std::string length_object(const SpiralModel& model, bool degrees) {
    std::string text = "{";
    // The text starts as "{", so a size above 1 means a member is already there and a comma is
    // due.
    for (const auto& [key, value] : length_values(model, degrees))
        text += (text.size() > 1 ? "," : "") + json_string(key) + ":" + value;
    return text + "}";
}

namespace {

// The model's derived values, and with ppd its lengths in pixels and in degrees.
void write_model(JsonText& json, const SpiralModel& model) {
    json.open("model", '{');
    json.string("phase", phase_name(model.phase));
    json.integer("n", model.n);
    json.number("a", model.a);
    json.number("k", model.k);
    json.number("phase0", model.phase0);
    json.number("centre_x", model.centre_x);
    json.number("centre_y", model.centre_y);
    json.number("mean", model.mean);
    json.number("contrast", model.contrast);
    json.number("background", model.background);
    json.optional("k_value", model.k_value);
    json.optional("phi_degrees", model.phi_degrees);
    json.optional("p_percent", model.p_percent);
    json.optional("alias_radius", model.alias_radius);
    json.number("value_min", model.value_min);
    json.number("value_max", model.value_max);
    // A model without ppd gets neither this key nor the two length objects, whereas the unset
    // optionals above are written as null.
    if (model.ppd) {
        json.number("ppd", *model.ppd);
        // The order of this list puts "pixels" before "degrees" in the record.
        for (const bool degrees : {false, true}) {
            json.open(degrees ? "degrees" : "pixels", '{');
            for (const auto& [key, value] : length_values(model, degrees))
                json.raw(key, value);
            json.close('}');
        }
    }
    json.close('}');
}

// The files written beside the pictures, and the display a calibrated file is for.
void write_beside(JsonText& json, const std::optional<SfMapRecord>& sf_map,
                  const std::optional<CalibrationRecord>& calibration,
                  const std::optional<MaskRecord>& mask) {
    if (sf_map) {
        json.open("sf_map", '{');
        json.string("file", sf_map->file);
        json.string("frequency_sha256", sf_map->frequency.sha256);
        json.string("direction_sha256", sf_map->direction.sha256);
        json.close('}');
    }

    if (mask) {
        json.open("mask", '{');
        json.string("file", mask->file);
        // An array even for a single plane, in the order of mask->planes. The elements have no
        // key, hence the empty one given to raw().
        json.open("sha256", '[');
        for (const ValueSummary& plane : mask->planes)
            json.raw("", json_string(plane.sha256));
        json.close(']');
        json.close('}');
    }

    if (calibration) {
        json.open("calibration", '{');
        // The key is left out, not written as an empty string, when there is no table hash.
        if (!calibration->lut_sha256.empty()) json.string("lut_sha256", calibration->lut_sha256);
        json.number("luminance_min", calibration->luminance_min);
        json.number("luminance_max", calibration->luminance_max);
        json.close('}');
    }
}

// One member per frame: its phase, file and values' summary, and its clock where it has one.
void write_frames(JsonText& json, std::span<const FrameRecord> frames) {
    // With no frames this still writes an empty array, so the key is present in every record.
    json.open("frames", '[');
    for (const FrameRecord& frame : frames) {
        json.open("", '{');
        if (frame.timing) {
            json.integer("index", frame.timing->index);
            json.number("time", frame.timing->time);
        }
        json.number("phase", frame.phase_degrees);
        // The timing is tested a second time because "phase", which every frame has, stands
        // between the clock's keys in the fixed order.
        if (frame.timing) {
            json.number("rotation", frame.timing->rotation);
            json.number("contrast", frame.timing->contrast);
        }
        json.string("file", frame.file);
        json.string("sha256", frame.values.sha256);
        json.number("min", frame.values.min);
        json.number("max", frame.values.max);
        if (frame.mean_luminance) json.number("mean_luminance", *frame.mean_luminance);
        json.close('}');
    }
    json.close(']');
}

} // namespace

std::string sidecar_json(const StimulusJob& stimulus, const SpiralModel& model,
                         const OutputFormat& format, std::span<const FrameRecord> frames,
                         const std::optional<SfMapRecord>& sf_map,
                         const std::optional<CalibrationRecord>& calibration,
                         const std::optional<MaskRecord>& mask) {
    JsonText json;
    json.open("", '{');
    json.integer("schema", sidecar_schema);
    json.string("program", "Kestravel");
    json.string("version", program_version);
    json.open("output", '{');
    json.string("format", format_name(format.image));
    json.string("sample", sample_name(format.sample));
    // Written only when it differs from 1, so a record without this key describes a one-channel
    // output.
    if (format.channels != 1) json.integer("channels", format.channels);
    json.close('}');

    json.open("params", '{');
    // The parameter table sets the key order here. A parameter whose record() yields nothing for
    // this stimulus is skipped, and the others must return finished JSON text because raw() does
    // not quote it.
    for (const Parameter& parameter : stimulus_parameters())
        if (const auto value = parameter.record(stimulus)) json.raw(parameter.key, *value);
    json.close('}');

    write_model(json, model);
    write_beside(json, sf_map, calibration, mask);
    write_frames(json, frames);
    json.close('}');
    return json.finish();
}

} // namespace kestravel
