#pragma once
// The one failure type of the program: every command that stops early throws it, carrying the
// exact text the user sees (before the error box adds its full stop).

#include <stdexcept>
#include <string>

namespace kestravel {

class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& message) : std::runtime_error(message), message_(message) {}
    // The whole text, NUL bytes included (what() ends at the first one).
    const std::string& message() const { return message_; }

  private:
    std::string message_;
};

// Long work given a stop flag (a signal's number, set by its handler or by a thread watching for
// signals) ends with this once the flag is set.
class Stopped : public Error {
  public:
    Stopped() : Error("stopped by a signal") {}
};

} // namespace kestravel
