/*
 * Runs a checked job and turns what happened into JSON lines, and turns batch text into such a
 * job. parse_spiral_line lays a line over the defaults, applies its set and builds the
 * StimulusWriter that run_spiral later draws with. Both turn exceptions into results, an error
 * line from the one and a reason from the other, so one bad job does not end a batch. All lines
 * begin with the same model keys, and refusals are worded either with options or with quoted batch
 * keys.
 */
#include "render/spiral_job.hpp"

#include "grating/output/sidecar.hpp"
#include "grating/spiral/background_only.hpp"

#include <cerrno>
#include <exception>

namespace kestravel::render {
namespace {

std::string optional_number(const std::optional<double>& value) {
    return value ? json_number(*value) : "null";
}

// The keys every line has, as far as they are known: k, phi, p, alias_radius; then the a that
// --sf gave the Archimedean type, and with ppd the lengths used in pixels and in degrees.
std::string model_keys(const SpiralModel& model) {
    // The object is left open: there is no closing brace, and each caller adds its own keys and
    // then closes it.
    std::string keys = "{\"k\":" + optional_number(model.k_value) +
                       ",\"phi\":" + optional_number(model.phi_degrees) +
                       ",\"p\":" + optional_number(model.p_percent) +
                       ",\"alias_radius\":" + optional_number(model.alias_radius);
    if (model.a_from_sf) keys += ",\"a\":" + json_number(*model.a_from_sf);
    if (model.ppd)
        keys += ",\"ppd\":" + json_number(*model.ppd) +
                ",\"pixels\":" + length_object(model, false) +
                ",\"degrees\":" + length_object(model, true);
    return keys;
}

std::string image_line(const SpiralModel& model, const FrameRecord& frame,
                       const std::string& warning) {
    return model_keys(model) + ",\"min\":" + json_number(frame.values.min) +
           ",\"max\":" + json_number(frame.values.max) +
           ",\"sha256\":" + json_string(frame.values.sha256) +
           ",\"output\":" + json_string(frame.file) +
           (warning.empty() ? "" : ",\"warning\":" + json_string(warning)) + "}";
}

std::string error_line(const SpiralModel& model, const std::string& file,
                       const std::string& message) {
    return model_keys(model) + ",\"output\":" + json_string(file) +
           ",\"error\":" + json_string(message) + "}";
}

std::string batch_name(std::string_view key, std::string_view part, std::string_view value) {
    std::string name = "\"" + std::string(key) + "\"";
    if (!part.empty()) name += " " + std::string(part);
    if (!value.empty()) {
        // Flags and switches have their value unquoted, as JSON would: a flag gives "key":true,
        // while another parameter, or a key not in the table, gives "key":"value". A part stands
        // between the key and the colon.
        const Parameter* parameter = find_parameter(key);
        const bool literal = parameter && (parameter->kind == ValueKind::Flag ||
                                           parameter->kind == ValueKind::Switch);
        name += ":" + (literal ? std::string(value) : "\"" + std::string(value) + "\"");
    }
    return name;
}

} // namespace

std::string command_line_words(const Refusal& refusal) {
    return word(refusal, command_line_name);
}

std::string batch_words(const Refusal& refusal) {
    return word(refusal, batch_name);
}

namespace {

// Why the picture is only background, worded for the command line or a batch line ("" if not).
std::string background_warning(const std::vector<Refusal>& refusals, bool in_batch) {
    // Several reasons are joined by "; ", and no refusals give an empty string, which the callers
    // take as no warning.
    std::string warning;
    for (const Refusal& found : refusals)
        warning += (warning.empty() ? "" : "; ") +
                   (in_batch ? batch_words(found) : command_line_words(found));
    return warning;
}

} // namespace

SpiralResult run_spiral(const StimulusWriter& writer, const WriteControl& control, bool in_batch,
                        std::string_view exists_hint) {
    try {
        SpiralResult result;
        std::int32_t f = 0;
        // If anything throws, the lines gathered so far are dropped with the result, and the job
        // reports a single error line.
        for (const FrameRecord& frame : writer.write(control)) {
            // f numbers the frames from 0 in step with the records, so this relies on the writer
            // returning them in frame order.
            const std::string warning = background_warning(
                frame_background_only(writer.stimulus(), writer.model(), f++), in_batch);
            result.lines.push_back(image_line(writer.model(), frame, warning));
        }
        return result;
    } catch (const WriteFailed& e) {
        // Only a file that already exists gets the hint; after a full disk, say, advice on
        // replacing it would mislead.
        const std::string hint(e.error_number() == EEXIST ? exists_hint : "");
        return {{error_line(writer.model(), e.file(), e.message() + hint)}, false};
    } catch (const std::exception& e) {
        // Such an exception does not say which file it concerns, so the job's first file is named.
        // This needs files() to hold at least one name.
        return {{error_line(writer.model(), writer.files().front(), e.what())}, false};
    } catch (...) {
        // Catches whatever does not derive from std::exception, so that nothing escapes to the
        // caller.
        return {{error_line(writer.model(), writer.files().front(), "unexpected failure")}, false};
    }
}

std::variant<std::shared_ptr<const StimulusWriter>, NoFileLine, std::string>
parse_spiral_line(std::string_view text, std::size_t line_number, const StimulusJob& defaults,
                  const BatchSets* sets) {
    const std::string where = "line " + std::to_string(line_number) + ": ";
    try {
        StimulusJob stimulus = job_from_json(text, defaults);
        // The set has to be applied before the model is resolved or the writer built, since both
        // work from the job as it stands then.
        if (sets) stimulus = in_its_set(*sets, std::move(stimulus));
        if (!stimulus.output) {
            if (stimulus.sf_map) refuse("sf-map", RefusalKind::Missing, "{sf-map} needs {output}");
            // With no writer to check the job, resolving the parameters does it, and yields the
            // model whose keys the line reports.
            const SpiralModel model = resolve(stimulus.params);
            const std::string warning = background_warning(background_only(model), true);
            return NoFileLine{model_keys(model) + ",\"output\":null" +
                              (warning.empty() ? "" : ",\"warning\":" + json_string(warning)) +
                              "}"};
        }
        // Failed checks in the constructor throw, and the handlers below turn them into the
        // reason.
        return std::make_shared<const StimulusWriter>(std::move(stimulus));
    } catch (const Refused& e) {
        return where + batch_words(e.refusal());
    } catch (const Error& e) {
        return where + e.message();
    } catch (const std::exception& e) {
        return where + e.what();
    }
}

} // namespace kestravel::render
