/*
 * Turns field text into a 32-bit integer and back. The prefix decides between the hexadecimal and
 * the decimal parser; both report failure as an empty optional, which parse_field alone turns into
 * an exception.
 */
#include "grating/classic/field_text.hpp"

#include "grating/classic/messages.hpp"
#include "grating/error.hpp"

#include <optional>

namespace kestravel {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Sets prefix_length only when it returns true. A sign hides the prefix, so "-$10" goes to the
// decimal parser and fails there.
bool starts_with_hex_prefix(std::string_view s, std::size_t& prefix_length) {
    if (s.starts_with('$') || s.starts_with('x') || s.starts_with('X')) {
        prefix_length = 1;
        return true;
    }
    if (s.starts_with("0x") || s.starts_with("0X")) {
        prefix_length = 2;
        return true;
    }
    return false;
}

std::optional<std::int32_t> parse_hex(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    int significant = 0;
    for (char c : digits) {
        const int d = hex_digit(c);
        if (d < 0) return std::nullopt;
        // Leading zeros don't count towards the eight digits, so "$00FFFFFFFF" is accepted and
        // gives -1.
        if (significant > 0 || d != 0) ++significant;
        if (significant > 8) return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(d);
    }
    // Eight digits fill the 32 bits; the top one is the sign bit.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

std::optional<std::int32_t> parse_decimal(std::string_view s) {
    bool negative = false;
    if (s.starts_with('+') || s.starts_with('-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    // The negative range reaches one further, so "-2147483648" is accepted and "2147483648" is
    // not.
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Checking after each digit keeps the 64-bit product from overflowing, however long the
        // text is.
        if (value > limit) return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

} // namespace

std::int32_t parse_field(std::string_view text) {
    std::string_view s = text;
    // Only spaces are skipped, and only in front: a tab or a trailing space makes the parse fail.
    while (s.starts_with(' '))
        s.remove_prefix(1);
    std::size_t prefix = 0;
    const std::optional<std::int32_t> value =
        starts_with_hex_prefix(s, prefix) ? parse_hex(s.substr(prefix)) : parse_decimal(s);
    if (!value) throw Error(messages::not_a_number(text));
    return *value;
}

std::string format_field(std::int64_t value) {
    return std::to_string(value);
}

} // namespace kestravel
