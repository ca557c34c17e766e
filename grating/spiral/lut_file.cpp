#include "grating/spiral/lut_file.hpp"

#include "grating/output/sha256.hpp"
#include "grating/spiral/refusal.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>

namespace kestravel {
namespace {

[[noreturn]] void refuse_file(const std::string& path, RefusalKind kind, const std::string& what,
                              std::vector<std::string> values = {}) {
    values.insert(values.begin(), path);
    refuse("lut", kind, "{lut} file " + quoted(path) + " " + what, std::move(values));
}

[[noreturn]] void refuse_line(const std::string& path, std::size_t line, const std::string& what,
                              std::string_view text) {
    refuse_file(path, RefusalKind::Malformed, "line " + std::to_string(line) + ": " + what,
                {std::to_string(line), std::string(text)});
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The whole field as a finite double, or nothing.
std::optional<double> number(std::string_view field) {
    field = trimmed(field);
    if (field.starts_with('+')) field.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (field.empty() || error != std::errc() || end != field.data() + field.size() ||
        !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string read_limited(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        refuse_file(path, RefusalKind::Malformed,
                    std::string("cannot be read: ") + std::strerror(errno));
    std::string bytes(max_lut_bytes + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) refuse_file(path, RefusalKind::Malformed, "cannot be read");
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > max_lut_bytes)
        refuse_file(path, RefusalKind::OutOfRange,
                    "is larger than " + std::to_string(max_lut_bytes >> 20) + " MiB");
    return bytes;
}

} // namespace

LuminanceFile read_luminance_file(const std::string& path, std::size_t levels) {
    const std::string bytes = read_limited(path);
    LuminanceFile file;
    Sha256 hash;
    hash.update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    file.sha256 = Sha256::hex(hash.finish());

    std::string_view rest = bytes;
    std::size_t line = 0;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view text = trimmed(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        ++line;
        if (text.empty() || text.starts_with('#')) continue;
        const auto comma = text.find(',');
        std::string_view field = text;
        if (comma != std::string_view::npos) {
            const std::string_view level = trimmed(text.substr(0, comma));
            field = text.substr(comma + 1);
            if (field.find(',') != std::string_view::npos)
                refuse_line(path, line,
                            "a row is a luminance or level,luminance, not " + quoted(text), text);
            if (level != std::to_string(file.luminance.size()))
                refuse_line(path, line,
                            "the level must be " + std::to_string(file.luminance.size()) +
                                ", not " + quoted(level),
                            text);
        }
        const std::optional<double> value = number(field);
        if (!value)
            refuse_line(path, line, "the luminance must be a number, not " + quoted(field), text);
        if (!file.luminance.empty() && *value < file.luminance.back())
            refuse_line(path, line,
                        "the luminance " + shortest_text(*value) + " is below the row before's " +
                            shortest_text(file.luminance.back()) + " (rows must not decrease)",
                        text);
        if (file.luminance.size() == levels)
            refuse_file(path, RefusalKind::OutOfRange,
                        "has more than the " + std::to_string(levels) +
                            " rows of the output's levels (line " + std::to_string(line) + ")",
                        {std::to_string(line)});
        file.luminance.push_back(*value);
    }
    if (file.luminance.size() != levels)
        refuse_file(path, RefusalKind::OutOfRange,
                    "has " + std::to_string(file.luminance.size()) +
                        " rows; the output's levels need " + std::to_string(levels) + " (line " +
                        std::to_string(line) + " is its last)",
                    {std::to_string(file.luminance.size())});
    if (!(file.luminance.back() > file.luminance.front()))
        refuse_file(path, RefusalKind::OutOfRange,
                    "has the same luminance at its first and last level: no range to draw in");
    return file;
}

} // namespace kestravel
