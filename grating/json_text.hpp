#pragma once
// The two JSON value texts every record and batch line is written with: numbers and strings.

#include <string>
#include <string_view>

namespace kestravel {

// The shortest decimal text that reads back to the same double ("0.1", "1e-300", "-0"); "null"
// when it is not finite.
std::string json_number(double value);

// A JSON string literal, quotes included; UTF-8 passes through, control characters are escaped.
std::string json_string(std::string_view text);

} // namespace kestravel
