#include "render/job.hpp"

#include "grating/messages.hpp"
#include "grating/picture.hpp"
#include "grating/picture_file.hpp"

#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

namespace kestravel::render {
namespace {

void draw(DrawKind kind, Fields& fields, Picture& picture) {
    switch (kind) {
    case DrawKind::KBased:
        draw_k_based(fields, picture);
        return;
    case DrawKind::PhiBased:
        draw_phi_based(fields, picture);
        return;
    case DrawKind::PBased:
        draw_p_based(fields, picture);
        return;
    }
}

using Line = nlohmann::ordered_json;

std::string dump(const Line& line) {
    return line.dump(-1, ' ', /*ensure_ascii=*/false, Line::error_handler_t::replace);
}

} // namespace

std::optional<DrawKind> draw_kind_named(std::string_view name) {
    if (name == "k") return DrawKind::KBased;
    if (name == "phi") return DrawKind::PhiBased;
    if (name == "p") return DrawKind::PBased;
    return std::nullopt;
}

std::optional<SpiralType> spiral_type_named(std::string_view name) {
    if (name == "bernoulli") return SpiralType::Bernoulli;
    if (name == "archimedes") return SpiralType::Archimedes;
    return std::nullopt;
}

JobResult run_job(const Job& job) {
    JobResult result{job.fields, std::nullopt};
    try {
        Picture picture;
        draw(job.draw, result.fields, picture);
        if (job.output) write_picture_file(full_path(*job.output), picture);
    } catch (const std::exception& e) {
        // The program's own failures (kestravel::Error) and anything else, out of memory say:
        // either way this job's alone.
        result.error = e.what();
    }
    return result;
}

std::string full_path(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error) return path; // no current directory to resolve against: name it as given

    fs::path cleaned;
    for (const fs::path& part : absolute) {
        if (part == ".") continue;
        cleaned /= part;
    }
    // A trailing "." would otherwise leave the directory's name without its slash.
    if (absolute.filename() == "." && !cleaned.empty() && cleaned.filename() != "") cleaned /= "";
    return cleaned.string();
}

std::string result_line(const JobResult& result) {
    Line line;
    line["n"] = result.fields.n;
    line["a"] = result.fields.a;
    line["k"] = result.fields.k;
    line["phi"] = result.fields.phi;
    line["p"] = result.fields.p;
    if (result.error) line["error"] = messages::with_full_stop(*result.error);
    return dump(line);
}

std::string line_error_line(std::string_view message) {
    Line line;
    line["error"] = messages::with_full_stop(message);
    return dump(line);
}

} // namespace kestravel::render
