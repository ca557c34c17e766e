// Any bytes as a field's text: either a kestravel::Error or a value whose own text reads back as
// the same value. The other way round, any 64-bit value's text reads back exactly when it fits.

#include "grating/classic/field_text.hpp"
#include "grating/error.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace {

void require(bool holds, const char* what, const std::string& text) {
    if (holds) return;
    std::fprintf(stderr, "%s: \"%s\"\n", what, text.c_str());
    std::abort();
}

void text_to_value(std::string_view text) {
    std::int32_t value = 0;
    try {
        value = kestravel::parse_field(text);
    } catch (const kestravel::Error&) {
        return;
    }
    const std::string shown = kestravel::format_field(value);
    require(kestravel::parse_field(shown) == value, "formatted value reads back differently",
            shown);
}

void value_to_text(std::int64_t value) {
    const std::string shown = kestravel::format_field(value);
    require(shown == std::to_string(value), "not the plain decimal text", shown);
    const bool fits = value >= std::numeric_limits<std::int32_t>::min() &&
                      value <= std::numeric_limits<std::int32_t>::max();
    try {
        const std::int32_t back = kestravel::parse_field(shown);
        require(fits, "a value beyond 32 bits was accepted", shown);
        require(back == value, "read back as another value", shown);
    } catch (const kestravel::Error&) {
        require(!fits, "a value that fits was refused", shown);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    text_to_value(std::string_view(reinterpret_cast<const char*>(data), size));
    if (size >= sizeof(std::int64_t)) {
        std::int64_t value = 0;
        std::memcpy(&value, data, sizeof value);
        value_to_text(value);
    }
    return 0;
}
