/*
 * Draws and removes a one-line bar on standard error by overwriting the line in place, with shown_
 * recording whether there is anything to erase.
 */
#include "render/progress_bar.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace kestravel::render {
namespace {

constexpr std::size_t bar_width = 30;

// Carriage return, then erase to the end of the line.
constexpr const char* erase_line = "\r\033[K";

} // namespace

bool stderr_is_terminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

void ProgressBar::clear() {
    if (!enabled_ || !shown_) return;
    std::fputs(erase_line, stderr);
    std::fflush(stderr);
    shown_ = false;
}

void ProgressBar::show(std::size_t done) {
    if (!enabled_) return;
    std::string text = erase_line;
    if (total_ && *total_ > 0) {
        // Integer division rounds down: 50 of 200 gives 50 * 30 / 200 = 7 marks. The cap at 30
        // keeps bar_width - filled from wrapping below zero when done exceeds the total.
        const std::size_t filled = std::min(bar_width, done * bar_width / *total_);
        text += "[" + std::string(filled, '#') + std::string(bar_width - filled, '.') + "] ";
        text += std::to_string(done) + "/" + std::to_string(*total_) + " " + unit_;
    } else {
        text += std::to_string(done) + " " + unit_ + " done";
    }
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    shown_ = true;
}

} // namespace kestravel::render
