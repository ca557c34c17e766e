/*
 * Formats doubles and strings as JSON text, independently of each other and without shared state.
 */
#include "grating/json_text.hpp"

#include "grating/extended.hpp"

#include <charconv>

namespace kestravel {

std::string json_number(double value) {
    // JSON has no literal for infinity or NaN.
    if (!ext::isfinite(value)) return "null";
    // The shortest text of a double takes at most 24 characters, so the conversion always fits.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string json_string(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace kestravel
