#pragma once
// A failure of a call from Octave or MATLAB: the error identifier ("kestravel:badValue") and the
// whole message, function name first. The gateway raises it as the interpreter's own error.

#include <stdexcept>
#include <string>

namespace kestravel::mex {

class MexError : public std::runtime_error {
  public:
    MexError(std::string identifier, const std::string& message)
        : std::runtime_error(message), identifier_(std::move(identifier)) {}
    const std::string& identifier() const { return identifier_; }

  private:
    std::string identifier_;
};

} // namespace kestravel::mex
