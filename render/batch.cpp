#include "render/batch.hpp"

#include "render/ordered_runner.hpp"
#include "render/progress_bar.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <thread>

namespace kestravel::render {
namespace {

// ---- The lines of the batch, read one at a time as the jobs are taken.

struct BatchLine {
    std::size_t number; // from 1, counting every line of the input
    std::string text;
};

// Whether a line holds nothing but blanks (spaces, tabs, a carriage return).
bool is_blank(const std::string& line) {
    return line.find_first_not_of(" \t\r") == std::string::npos;
}

class BatchSource {
  public:
    explicit BatchSource(std::istream& in) : in_(in) {}

    // The next line that is not blank (blank lines are no jobs), or nothing at the end.
    std::optional<BatchLine> next() {
        std::string text;
        while (std::getline(in_, text)) {
            ++number_;
            if (!is_blank(text)) return BatchLine{number_, std::move(text)};
        }
        return std::nullopt;
    }

    // Reading stopped on an input error rather than at the end of the input.
    bool failed() const { return in_.bad(); }

  private:
    std::istream& in_;
    std::size_t number_ = 0;
};

// The number of jobs in a batch file, for the progress bar; nothing when it cannot be known
// up front (standard input, or a file that is not a regular file).
std::optional<std::size_t> count_jobs(const std::string& path) {
    std::error_code error;
    if (path == "-" || !std::filesystem::is_regular_file(path, error)) return std::nullopt;
    std::ifstream in(path);
    std::size_t jobs = 0;
    for (std::string line; std::getline(in, line);)
        if (!is_blank(line)) ++jobs;
    return jobs;
}

// ---- One line as a job.

using nlohmann::json;

// Thrown inside this file only: the reason a line gives no job.
struct BadLine {
    std::string reason;
};

std::string in_quotes(std::string_view key) {
    return "\"" + std::string(key) + "\"";
}

std::string choices(std::span<const std::string_view> names) {
    std::string text;
    for (const std::string_view name : names) {
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

std::string field_text(const std::string& key, const json& value) {
    if (value.is_string()) return value.get<std::string>();
    // A number typed without quotes is what the user meant as the field's text.
    if (value.is_number_integer()) return value.dump();
    throw BadLine{in_quotes(key) + " must be a string or an integer"};
}

template <typename Lookup>
auto named(const std::string& key, const json& value, Lookup lookup,
           std::span<const std::string_view> names) {
    const auto found = value.is_string() ? lookup(value.get<std::string>()) : std::nullopt;
    if (!found) throw BadLine{in_quotes(key) + " must be one of " + choices(names)};
    return *found;
}

std::optional<std::string> output_path(const json& value) {
    if (value.is_null()) return std::nullopt;
    if (!value.is_string() || value.get<std::string>().empty())
        throw BadLine{"\"output\" must be a file name or null"};
    return value.get<std::string>();
}

void apply(Job& job, const std::string& key, const json& value) {
    if (key == "draw")
        job.draw = named(key, value, draw_kind_named, draw_kind_names);
    else if (key == "type")
        job.fields.type = named(key, value, spiral_type_named, spiral_type_names);
    else if (key == "n")
        job.fields.n = field_text(key, value);
    else if (key == "a")
        job.fields.a = field_text(key, value);
    else if (key == "k")
        job.fields.k = field_text(key, value);
    else if (key == "phi")
        job.fields.phi = field_text(key, value);
    else if (key == "p")
        job.fields.p = field_text(key, value);
    else if (key == "output")
        job.output = output_path(value);
    // A misspelt key would otherwise silently draw the defaults.
    else
        throw BadLine{in_quotes(key) + " is not a known key"};
}

} // namespace

std::variant<Job, std::string> parse_batch_line(std::string_view text, std::size_t line_number,
                                                const Job& defaults) {
    const std::string where = "line " + std::to_string(line_number) + ": ";
    json object;
    try {
        object = json::parse(text);
    } catch (const json::parse_error& e) {
        return where + "not valid JSON at column " + std::to_string(e.byte);
    }
    if (!object.is_object()) return where + "not a JSON object";

    Job job = defaults;
    try {
        for (const auto& [key, value] : object.items())
            apply(job, key, value);
    } catch (const BadLine& bad) {
        return where + bad.reason;
    }
    return job;
}

namespace {

// ---- Running the jobs.

Outcome run_parsed(const std::variant<Job, std::string>& parsed) {
    if (const auto* reason = std::get_if<std::string>(&parsed))
        return {line_error_line(*reason), false};
    const JobResult result = run_job(std::get<Job>(parsed));
    return {result_line(result), !result.error};
}

int run_stream(std::istream& in, const Job& defaults, std::ostream& out, ProgressBar& progress) {
    BatchSource source(in);
    // Parsing is cheap and happens as a task is taken; the draw is the task.
    const auto next_task = [&]() -> std::optional<Task> {
        std::optional<BatchLine> line = source.next();
        if (!line) return std::nullopt;
        return [parsed = parse_batch_line(line->text, line->number, defaults)] {
            return run_parsed(parsed);
        };
    };

    bool all_ok = true;
    std::size_t done = 0;
    progress.show(done);
    const auto deliver = [&](const Outcome& outcome) {
        progress.clear();
        out << outcome.line << '\n' << std::flush;
        all_ok = all_ok && outcome.ok;
        progress.show(++done);
    };
    run_in_order(next_task, deliver, std::max(std::thread::hardware_concurrency(), 1u));
    progress.finish();

    if (source.failed()) {
        std::cerr << "kestravel-render: error reading the batch\n";
        return 1;
    }
    return all_ok ? 0 : 1;
}

} // namespace

int run_batch(const std::string& path, const Job& defaults, std::ostream& out) {
    const bool terminal = stderr_is_terminal();
    if (path == "-") {
        ProgressBar progress(terminal, std::nullopt);
        return run_stream(std::cin, defaults, out, progress);
    }
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        std::cerr << "kestravel-render: the batch file " << path << " is a directory\n";
        return 2;
    }
    std::ifstream file(path);
    if (!file) {
        std::cerr << "kestravel-render: cannot open the batch file " << path << ": "
                  << std::strerror(errno) << "\n";
        return 2;
    }
    ProgressBar progress(terminal, terminal ? count_jobs(path) : std::nullopt);
    return run_stream(file, defaults, out, progress);
}

} // namespace kestravel::render
