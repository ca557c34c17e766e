#pragma once
// Why the core refuses a stimulus, as a value: which parameter, what kind of fault, the values
// involved, and a sentence whose parameter names are placeholders. Each front end words it in its
// own terms: "--aperture" on the command line, "aperture" in Python, "aperture" quoted in a batch
// line.

#include "grating/error.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestravel {

enum class RefusalKind {
    Malformed,   // not a value of the parameter's form ("abc" for a number)
    OutOfRange,  // a value outside what the parameter allows
    Conflict,    // parameters that cannot be used together
    Missing,     // a parameter another one needs
    Unknown,     // a name that is no parameter
    Unreachable, // values valid alone whose stimulus cannot be drawn or held
};

// The placeholders of `sentence`: "{key}" names a parameter, "{key:PART}" one part of a value of
// several ("{aperture:EDGE}"), "{key=value}" a parameter with a value ("{type=archimedes}",
// "{clip=true}"). Everything else is the front ends' common English.
struct Refusal {
    std::string parameter; // the key of the parameter refused ("" for the job as a whole)
    RefusalKind kind = RefusalKind::OutOfRange;
    std::string sentence;
    std::vector<std::string> values; // the texts of the values refused, as given

    bool operator==(const Refusal&) const = default;
};

// How a front end names a parameter: its key, and the part or value of the placeholder (either
// may be empty).
using ParameterNaming =
    std::function<std::string(std::string_view key, std::string_view part, std::string_view value)>;

// The sentence with every placeholder named.
std::string word(const Refusal& refusal, const ParameterNaming& naming);

// The command line's names: "--key", "--key PART", "--key value" ("--clip" for a flag set).
std::string command_line_name(std::string_view key, std::string_view part, std::string_view value);

// What the core throws. message() is worded with the command line's names, for callers that show
// any kestravel::Error as it is; front ends word refusal() themselves.
class Refused : public Error {
  public:
    explicit Refused(Refusal refusal);
    const Refusal& refusal() const { return refusal_; }

  private:
    Refusal refusal_;
};

// Pieces of the sentences: the placeholder "{key}" or "{key:PART}", a value given in quotes, and
// a double as the shortest text that reads back as the same double.
std::string placeholder(std::string_view key, const char* part = nullptr);
std::string quoted(std::string_view text);
std::string shortest_text(double x);

// Throws Refused.
[[noreturn]] void refuse(std::string parameter, RefusalKind kind, std::string sentence,
                         std::vector<std::string> values = {});

} // namespace kestravel
