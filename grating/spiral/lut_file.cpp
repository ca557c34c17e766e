/*
 * Reads a text table of luminances, one row per output level, and returns it with the SHA-256 of
 * the file. The bytes are read up to a cap, hashed, then cut into lines; read_row parses a line
 * and appends it to the LuminanceFile, checking it against the rows already there. The first row
 * fixes the form of the rest. Failures end in refuse_file, so a returned table has exactly
 * `levels` rows that never decrease, with the last above the first.
 */
#include "grating/spiral/lut_file.hpp"

#include "grating/output/sha256.hpp"
#include "grating/spiral/refusal.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>

namespace kestravel {
namespace {

// The path is put in front of the caller's values, so a refusal's values begin with the file, then
// hold details such as the line number and its text.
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

// Carriage returns are stripped with the blanks, so files with CRLF line ends read the same. The
// result is a view into the caller's text, empty when nothing else is left.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The whole field as a finite double, or nothing.
std::optional<double> number(std::string_view field) {
    field = trimmed(field);
    // std::from_chars accepts no leading plus sign, so one is dropped first.
    if (field.starts_with('+')) field.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    // The end must be reached, or "12abc" would pass as 12. from_chars also reads "inf" and "nan",
    // which the finite test turns away.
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
    // One byte more than the cap is asked for, which tells a file of exactly the cap from a larger
    // one without reading the rest.
    std::string bytes(max_lut_bytes + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file shorter than the buffer sets eofbit and failbit, so only badbit means a failed read
    // here; gcount then gives the true length.
    if (in.bad()) refuse_file(path, RefusalKind::Malformed, "cannot be read");
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > max_lut_bytes)
        refuse_file(path, RefusalKind::OutOfRange,
                    "is larger than " + std::to_string(max_lut_bytes >> 20) + " MiB");
    return bytes;
}

// A row's fields split at its commas.
std::vector<std::string_view> fields_of(std::string_view text) {
    std::vector<std::string_view> fields;
    // There is at least one field, and empty ones are kept: "1,,3" gives three, and a trailing
    // comma adds an empty last one. The fields are views, so the file's bytes must outlive them.
    while (true) {
        const auto comma = text.find(',');
        fields.push_back(trimmed(text.substr(0, comma)));
        if (comma == std::string_view::npos) return fields;
        text.remove_prefix(comma + 1);
    }
}

// The forms of a row: a luminance, level,luminance, R,G,B or level,R,G,B.
constexpr std::string_view form_names[] = {"", "a luminance", "level,luminance", "R,G,B",
                                           "level,R,G,B"};
constexpr const char* channel_names[] = {"R", "G", "B"};

// Reads one row's values into the file, checking it against the rows before.
void read_row(const std::string& path, std::size_t line, std::string_view text, std::size_t& form,
              LuminanceFile& file) {
    const std::vector<std::string_view> fields = fields_of(text);
    if (fields.size() > 4)
        refuse_line(path, line,
                    "a row is a luminance, level,luminance, R,G,B or level,R,G,B, not " +
                        quoted(text),
                    text);
    // Zero means no row has been read yet. The limit of four fields is tested first, so `form`
    // stays within form_names, which is indexed by field count.
    if (form == 0) form = fields.size();
    if (fields.size() != form)
        refuse_line(
            path, line,
            "the rows before are " + std::string(form_names[form]) + ", not " + quoted(text), text);
    const std::size_t row = file.luminance.size();
    const bool numbered = form == 2 || form == 4;
    // Levels count from 0 and are compared as text: after three rows the fourth must say "3", and
    // "03" or "3.0" is refused.
    if (numbered && fields[0] != std::to_string(row))
        refuse_line(path, line,
                    "the level must be " + std::to_string(row) + ", not " + quoted(fields[0]),
                    text);
    std::array<double, 3> values{};
    const std::size_t columns = form >= 3 ? 3 : 1;
    for (std::size_t c = 0; c < columns; ++c) {
        // A level column shifts the luminances by one: in level,R,G,B the G value (c = 1) is
        // fields[2].
        const std::string_view field = fields[c + (numbered ? 1 : 0)];
        const std::optional<double> value = number(field);
        const std::string what = columns == 3
                                     ? std::string("the ") + channel_names[c] + " luminance"
                                     : std::string("the luminance");
        if (!value) refuse_line(path, line, what + " must be a number, not " + quoted(field), text);
        // The first row is compared with itself and so passes. Equal neighbours are allowed; with
        // three channels each is held to its own column, so their sum cannot decrease either.
        const double before = columns == 3 ? (row ? file.channels.back()[c] : *value)
                                           : (row ? file.luminance.back() : *value);
        if (*value < before)
            refuse_line(path, line,
                        what + " " + shortest_text(*value) + " is below the row before's " +
                            shortest_text(before) + " (rows must not decrease)",
                        text);
        values[c] = *value;
    }
    // Nothing is stored until all the row's columns have passed. `luminance` grows by one in both
    // branches, as its size serves as the next row's level; `channels` stays empty for the
    // single-luminance forms.
    if (columns == 3) {
        file.channels.push_back(values);
        // A grey level lights the three channels: their luminances add.
        file.luminance.push_back(values[0] + values[1] + values[2]);
    } else {
        file.luminance.push_back(values[0]);
    }
}

} // namespace

LuminanceFile read_luminance_file(const std::string& path, std::size_t levels) {
    const std::string bytes = read_limited(path);
    LuminanceFile file;
    Sha256 hash;
    // The hash covers the bytes as read, so changing a comment or a line end changes it although
    // the table stays the same.
    hash.update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    file.sha256 = Sha256::hex(hash.finish());

    std::string_view rest = bytes;
    std::size_t line = 0;
    std::size_t form = 0; // the first row's number of fields
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view text = trimmed(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        ++line;
        // Skipped lines have already been counted, so line numbers in messages match the file as
        // an editor shows it.
        if (text.empty() || text.starts_with('#')) continue;
        // Tested before parsing, so no more than `levels` rows are ever held: for 256 levels the
        // 257th row is refused even if it is unreadable.
        if (file.luminance.size() == levels)
            refuse_file(path, RefusalKind::OutOfRange,
                        "has more than the " + std::to_string(levels) +
                            " rows of the output's levels (line " + std::to_string(line) + ")",
                        {std::to_string(line)});
        read_row(path, line, text, form, file);
    }
    // Too many rows were refused in the loop, so only a table that is too short fails here.
    if (file.luminance.size() != levels)
        refuse_file(path, RefusalKind::OutOfRange,
                    "has " + std::to_string(file.luminance.size()) +
                        " rows; the output's levels need " + std::to_string(levels) + " (line " +
                        std::to_string(line) + " is its last)",
                    {std::to_string(file.luminance.size())});
    // front and back need at least one row, so `levels` must not be 0.
    if (!(file.luminance.back() > file.luminance.front()))
        refuse_file(path, RefusalKind::OutOfRange,
                    "has the same luminance at its first and last level: no range to draw in");
    return file;
}

} // namespace kestravel
