#include "render/spiral_job.hpp"

#include "grating/error.hpp"
#include "grating/output/image_writer.hpp"
#include "grating/output/output_file.hpp"
#include "grating/output/sidecar.hpp"
#include "render/job.hpp"
#include "render/spiral_draw.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <system_error>

namespace kestravel::render {
namespace {

[[noreturn]] void fail(const std::string& message) {
    throw Error(message);
}

std::string option(std::string_view name) {
    return "--" + std::string(name);
}

std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

// A double from its decimal text: the whole text, finite, within range.
double real_value(std::string_view name, std::string_view text) {
    std::string_view digits = text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc::result_out_of_range)
        fail(option(name) + " " + quoted(text) + " is beyond the range of a double");
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() ||
        digits.starts_with('-') != text.starts_with('-') || !std::isfinite(value))
        fail(option(name) + " must be a number, not " + quoted(text));
    return value;
}

std::int32_t integer_value(std::string_view name, std::string_view text) {
    std::string_view digits = text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc::result_out_of_range)
        fail(option(name) + " " + quoted(text) + " is out of range");
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() ||
        digits.starts_with('-') != text.starts_with('-'))
        fail(option(name) + " must be an integer, not " + quoted(text));
    return value;
}

// Two values "X<sep>Y", or one where `second_optional`.
std::pair<std::string_view, std::optional<std::string_view>> split(std::string_view text,
                                                                   char sep) {
    const auto at = text.find(sep);
    if (at == std::string_view::npos) return {text, std::nullopt};
    return {text.substr(0, at), text.substr(at + 1)};
}

bool flag_value(std::string_view name, std::string_view text, std::string_view yes,
                std::string_view no) {
    if (text == yes) return true;
    if (text == no) return false;
    fail(option(name) + " must be " + std::string(yes) + " or " + std::string(no) + ", not " +
         quoted(text));
}

Ring ring_value(std::string_view name, std::string_view text) {
    const auto [radius, edge] = split(text, ',');
    Ring ring;
    ring.radius = real_value(name, radius);
    if (edge) ring.edge = real_value(name, *edge);
    return ring;
}

} // namespace

void set_spiral_option(SpiralJob& job, std::string_view name, std::string_view text) {
    SpiralParams& p = job.params;
    if (name == "type") {
        if (text == "log")
            p.type = SpiralType::Bernoulli;
        else if (text == "archimedes")
            p.type = SpiralType::Archimedes;
        else
            fail("--type must be log or archimedes, not " + quoted(text));
    } else if (name == "size") {
        const auto [w, h] = split(text, 'x');
        const auto size_of = [&](std::string_view part) {
            const auto digits = part.find_first_not_of("0123456789");
            if (part.empty() || digits != std::string_view::npos)
                fail("--size must be W or WxH, not " + quoted(text));
            return integer_value(name, part);
        };
        p.width = size_of(w);
        p.height = h ? size_of(*h) : p.width;
    } else if (name == "center") {
        const auto [x, y] = split(text, ',');
        if (!y) fail("--center must be X,Y, not " + quoted(text));
        p.centre_x = real_value(name, x);
        p.centre_y = real_value(name, *y);
    } else if (name == "n") {
        p.n = integer_value(name, text);
    } else if (name == "a") {
        p.a = real_value(name, text);
    } else if (name == "k" || name == "phi" || name == "p") {
        (name == "k" ? p.k : name == "phi" ? p.phi : p.p) = real_value(name, text);
    } else if (name == "phase") {
        p.phase = real_value(name, text);
    } else if (name == "mean") {
        p.mean = real_value(name, text);
    } else if (name == "contrast") {
        p.contrast = real_value(name, text);
    } else if (name == "background") {
        p.background = real_value(name, text);
    } else if (name == "clip") {
        p.clip = flag_value(name, text, "true", "false");
    } else if (name == "aperture") {
        p.aperture = ring_value(name, text);
    } else if (name == "inner") {
        p.inner = ring_value(name, text);
    } else if (name == "fade-centre") {
        p.fade_centre = text == "true" || (text != "false" && flag_value(name, text, "on", "off"));
    } else if (name == "fade-edge") {
        p.fade_edge = real_value(name, text);
    } else if (name == "max-frequency") {
        p.max_frequency = real_value(name, text);
    } else if (name == "supersample") {
        p.supersample = integer_value(name, text);
    } else if (name == "bits") {
        const std::int32_t bits = integer_value(name, text);
        if (bits != 8 && bits != 16) fail("--bits must be 8 or 16, not " + quoted(text));
        job.bits = bits;
    } else if (name == "frames") {
        job.frames = integer_value(name, text);
    } else if (name == "phase-step") {
        job.phase_step = real_value(name, text);
    } else if (name == "output") {
        if (text.empty()) fail("--output: the file name is empty");
        job.output = std::string(text);
    } else if (name == "no-sidecar") {
        job.sidecar = !flag_value(name, text, "true", "false");
    } else {
        fail(option(name) + " is not a spiral option");
    }
}

namespace {

constexpr std::int32_t max_frames = 100000;

double frame_phase(const SpiralJob& job, std::int32_t frame) {
    return frame == 0 ? job.params.phase : job.params.phase + frame * job.phase_step.value_or(0);
}

} // namespace

PreparedSpiral prepare_spiral(const SpiralJob& job) {
    if (!job.output) fail("an output file is needed: -o FILE");
    const std::string& file = *job.output;
    const ImageFormat image = image_format_from_name(file);
    if (image == ImageFormat::Npy && job.bits)
        fail("--bits cannot be used with a .npy file: it holds float32 values");
    const auto sample = job.bits
                            ? std::optional(*job.bits == 16 ? SampleFormat::U16 : SampleFormat::U8)
                            : std::nullopt;
    PreparedSpiral prepared{job, {}, output_format(file, sample), {}, {}};

    if (job.frames < 1 || job.frames > max_frames)
        fail("--frames must be between 1 and " + std::to_string(max_frames));
    if (job.frames > 1 && !job.phase_step) fail("--frames needs --phase-step");
    if (job.frames > 1 && image != ImageFormat::Npy && !has_frame_number(file))
        fail("with --frames, the output name needs a run of # for the frame number "
             "(drift_###.png), or a .npy file");
    // The last frame's phase must be a number too.
    if (!std::isfinite(frame_phase(job, job.frames - 1)))
        fail("--phase-step makes the phase of the last frame beyond the range of a double");

    prepared.model = resolve(job.params);
    if (image == ImageFormat::Npy || job.frames == 1) {
        prepared.files.push_back(file);
    } else {
        for (std::int32_t f = 0; f < job.frames; ++f)
            prepared.files.push_back(frame_file_name(file, f));
    }
    prepared.sidecar = sidecar_file_name(file);
    return prepared;
}

namespace {

// Values per band: at most 8 MiB of them in memory at a time.
constexpr std::size_t band_bytes = std::size_t{8} << 20;

template <typename T>
void draw_into(const SpiralModel& model, ImageWriter& writer, const std::atomic<int>* stop) {
    const std::int32_t width = model.params.width;
    const std::int32_t height = model.params.height;
    const auto w = static_cast<std::size_t>(width);
    const auto band = static_cast<std::int32_t>(
        std::clamp<std::size_t>(band_bytes / (w * sizeof(T)), 1, static_cast<std::size_t>(height)));
    std::vector<T> values(static_cast<std::size_t>(band) * w);
    for (std::int32_t first = 0; first < height; first += band) {
        if (stop != nullptr && stop->load() != 0) fail("stopped by a signal");
        const std::int32_t rows = std::min(band, height - first);
        const std::span<T> part(values.data(), static_cast<std::size_t>(rows) * w);
        spiral_draw::draw_band(model, first, rows, part);
        writer.write_rows(std::span<const T>(part));
    }
}

void draw_frame(const SpiralModel& model, SampleFormat sample, ImageWriter& writer,
                const std::atomic<int>* stop) {
    switch (sample) {
    case SampleFormat::U8:
        draw_into<std::uint8_t>(model, writer, stop);
        return;
    case SampleFormat::U16:
        draw_into<std::uint16_t>(model, writer, stop);
        return;
    case SampleFormat::F32:
    case SampleFormat::F64: // no format holds doubles; output_format() never gives them
        draw_into<float>(model, writer, stop);
        return;
    }
}

std::string optional_number(const std::optional<double>& value) {
    return value ? json_number(*value) : "null";
}

// The keys every line has, as far as they are known: k, phi, p, alias_radius.
std::string model_keys(const SpiralModel& model) {
    return "{\"k\":" + optional_number(model.k_value) +
           ",\"phi\":" + optional_number(model.phi_degrees) +
           ",\"p\":" + optional_number(model.p_percent) +
           ",\"alias_radius\":" + optional_number(model.alias_radius);
}

std::string image_line(const SpiralModel& model, const FrameRecord& frame) {
    return model_keys(model) + ",\"min\":" + json_number(frame.values.min) +
           ",\"max\":" + json_number(frame.values.max) +
           ",\"sha256\":" + json_string(frame.values.sha256) +
           ",\"output\":" + json_string(frame.file) + "}";
}

std::string error_line(const SpiralModel& model, const std::string& file,
                       const std::string& message) {
    return model_keys(model) + ",\"output\":" + json_string(file) +
           ",\"error\":" + json_string(message) + "}";
}

} // namespace

SpiralResult run_spiral(const PreparedSpiral& prepared, const std::function<void()>& before_write,
                        const std::atomic<int>* stop) {
    const SpiralJob& job = prepared.job;
    std::string current = prepared.files.front();
    try {
        if (before_write) before_write();
        std::vector<std::unique_ptr<OutputFile>> files;
        std::vector<std::string> names;
        std::vector<FrameRecord> records;
        const auto open = [&](const std::string& name) -> OutputFile& {
            current = name;
            names.push_back(name);
            files.push_back(std::make_unique<OutputFile>(name, full_path(name)));
            return *files.back();
        };
        const auto model_of = [&](std::int32_t frame) {
            if (frame == 0) return prepared.model;
            SpiralParams params = job.params;
            params.phase = frame_phase(job, frame);
            return resolve(params);
        };

        if (prepared.format.image == ImageFormat::Npy) {
            // One file holds the stack.
            ImageWriter writer(open(prepared.files.front()), prepared.format, job.params.width,
                               job.params.height, job.frames);
            for (std::int32_t f = 0; f < job.frames; ++f)
                draw_frame(model_of(f), prepared.format.sample, writer, stop);
            writer.finish();
            for (std::int32_t f = 0; f < job.frames; ++f)
                records.push_back({frame_phase(job, f), prepared.files.front(),
                                   writer.summaries()[static_cast<std::size_t>(f)]});
        } else {
            for (std::int32_t f = 0; f < job.frames; ++f) {
                const std::string& name = prepared.files[static_cast<std::size_t>(f)];
                ImageWriter writer(open(name), prepared.format, job.params.width,
                                   job.params.height);
                draw_frame(model_of(f), prepared.format.sample, writer, stop);
                writer.finish();
                records.push_back({frame_phase(job, f), name, writer.summaries().front()});
            }
        }
        if (job.sidecar) {
            const std::string text = sidecar_json(prepared.model, prepared.format, records);
            OutputFile& record = open(prepared.sidecar);
            record.write(
                std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        }
        // Everything is complete: now the files replace what was there, images first.
        for (std::size_t i = 0; i < files.size(); ++i) {
            current = names[i];
            files[i]->commit();
        }

        SpiralResult result;
        for (const FrameRecord& frame : records)
            result.lines.push_back(image_line(prepared.model, frame));
        return result;
    } catch (const Error& e) {
        return {{error_line(prepared.model, current, e.message())}, false};
    } catch (const std::exception& e) {
        return {{error_line(prepared.model, current, e.what())}, false};
    } catch (...) {
        return {{error_line(prepared.model, current, "unexpected failure")}, false};
    }
}

} // namespace kestravel::render

namespace kestravel::render {

std::variant<PreparedSpiral, std::string>
parse_spiral_line(std::string_view text, std::size_t line_number, const SpiralJob& defaults) {
    using nlohmann::json;
    const std::string where = "line " + std::to_string(line_number) + ": ";
    json object;
    try {
        object = json::parse(text);
    } catch (const json::parse_error& e) {
        return where + "not valid JSON at column " + std::to_string(e.byte);
    } catch (const json::out_of_range&) {
        return where + "a number is out of range";
    } catch (const std::exception& e) {
        return where + e.what();
    }
    if (!object.is_object()) return where + "not a JSON object";
    try {
        SpiralJob job = defaults;
        // A line's own tightness replaces the command line's.
        if (object.contains("k") || object.contains("phi") || object.contains("p")) {
            job.params.k.reset();
            job.params.phi.reset();
            job.params.p.reset();
        }
        for (const auto& [key, value] : object.items()) {
            if (std::find(std::begin(spiral_option_names), std::end(spiral_option_names), key) ==
                std::end(spiral_option_names))
                return where + "\"" + key + "\" is not a known key";
            std::string value_text;
            if (value.is_string())
                value_text = value.get<std::string>();
            else if (value.is_boolean())
                value_text = value.get<bool>() ? "true" : "false";
            else if (value.is_number())
                value_text = value.dump(); // integers as they are, reals as the shortest text
            else
                return where + "\"" + key + "\" must be a number, a string or a boolean";
            set_spiral_option(job, key, value_text);
        }
        return prepare_spiral(job);
    } catch (const Error& e) {
        return where + e.message();
    } catch (const std::exception& e) {
        return where + e.what();
    }
}

} // namespace kestravel::render
