#pragma once
// Converting the text of a parameter field to its integer, and back.

#include <cstdint>
#include <string>
#include <string_view>

namespace kestravel {

// Leading spaces are skipped; then either an optional sign and decimal digits up to the end, or,
// without a sign, a hexadecimal number after "$", "x", "X", "0x" or "0X" (at most eight
// significant digits, 80000000 to FFFFFFFF being negative). The value must fit in 32 bits.
// Anything else throws kestravel::Error naming the field's whole text.
std::int32_t parse_field(std::string_view text);

// Plain decimal, with a leading "-" for negative values.
std::string format_field(std::int64_t value);

} // namespace kestravel
