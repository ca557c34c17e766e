/*
 * Formats a job's result, or the message for a line that gave no job, as a JSON object without a
 * trailing newline.
 */
#include "render/json_line.hpp"

#include "grating/messages.hpp"

#include <nlohmann/json.hpp>

namespace kestravel::render {
namespace {

using Line = nlohmann::ordered_json;

std::string dump(const Line& line) {
    return line.dump(-1, ' ', /*ensure_ascii=*/false, Line::error_handler_t::replace);
}

} // namespace

std::string result_line(const JobResult& result) {
    Line line;
    line["n"] = result.fields.n;
    line["a"] = result.fields.a;
    line["k"] = result.fields.k;
    line["phi"] = result.fields.phi;
    line["p"] = result.fields.p;
    // The key is absent on success, so its presence alone tells a reader that the job failed.
    if (result.error) line["error"] = messages::with_full_stop(*result.error);
    return dump(line);
}

std::string line_error_line(std::string_view message) {
    Line line;
    line["error"] = messages::with_full_stop(message);
    return dump(line);
}

} // namespace kestravel::render
