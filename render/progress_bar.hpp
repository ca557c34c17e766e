#pragma once
// A one-line progress bar on standard error, for batches run at a terminal.

#include <cstddef>
#include <optional>

namespace kestravel::render {

// Whether standard error is a terminal: only then is a progress bar shown.
bool stderr_is_terminal();

class ProgressBar {
  public:
    // total: the number of jobs (or of `unit`), when known up front; otherwise only a count is
    // shown.
    ProgressBar(bool enabled, std::optional<std::size_t> total, const char* unit = "jobs")
        : enabled_(enabled), total_(total), unit_(unit) {}

    // Removes the bar, so that a line written to the same terminal does not run into it.
    void clear();
    // Shows the bar for `done` jobs.
    void show(std::size_t done);
    // Removes the bar for good.
    void finish() { clear(); }

  private:
    bool enabled_;
    std::optional<std::size_t> total_;
    const char* unit_;
    bool shown_ = false;
};

} // namespace kestravel::render
