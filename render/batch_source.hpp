#pragma once
// The lines of a batch, read one at a time as the jobs are taken.

#include <cstddef>
#include <istream>
#include <optional>
#include <string>

namespace kestravel::render {

struct BatchLine {
    std::size_t number; // from 1, counting every line of the input
    std::string text;
};

class BatchSource {
public:
    explicit BatchSource(std::istream& in) : in_(in) {}

    // The next line that is not blank (blank lines are no jobs), or nothing at the end.
    std::optional<BatchLine> next();

    // Reading stopped on an input error rather than at the end of the input.
    bool failed() const { return in_.bad(); }

private:
    std::istream& in_;
    std::size_t number_ = 0;
};

// Whether a line holds nothing but blanks (spaces, tabs, a carriage return).
bool is_blank(const std::string& line);

// The number of jobs in a batch file, for the progress bar; nothing when it cannot be known
// up front (standard input, or a file that is not a regular file).
std::optional<std::size_t> count_jobs(const std::string& path);

} // namespace kestravel::render
