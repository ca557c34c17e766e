/*
 * Hands out a batch's jobs line by line and counts them beforehand; both use is_blank, so count
 * and jobs agree.
 */
#include "render/batch_source.hpp"

#include <filesystem>
#include <fstream>

namespace kestravel::render {

bool is_blank(const std::string& line) {
    return line.find_first_not_of(" \t\r") == std::string::npos;
}

std::optional<BatchLine> BatchSource::next() {
    std::string text;
    while (std::getline(in_, text)) {
        // Counted before the blank test: a job after two blank lines is number 3.
        ++number_;
        if (!is_blank(text)) return BatchLine{number_, std::move(text)};
    }
    return std::nullopt;
}

std::optional<std::size_t> count_jobs(const std::string& path) {
    std::error_code error;
    // With the error code, a path that cannot be examined counts as not regular instead of
    // throwing.
    if (path == "-" || !std::filesystem::is_regular_file(path, error)) return std::nullopt;
    std::ifstream in(path);
    std::size_t jobs = 0;
    for (std::string line; std::getline(in, line);)
        if (!is_blank(line)) ++jobs;
    return jobs;
}

} // namespace kestravel::render
