#include "render/batch.hpp"

#include "render/batch_line.hpp"
#include "render/batch_source.hpp"
#include "render/json_line.hpp"
#include "render/ordered_runner.hpp"
#include "render/progress_bar.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>
#include <variant>

namespace kestravel::render {
namespace {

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
