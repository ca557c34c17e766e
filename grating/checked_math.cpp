#include "grating/checked_math.hpp"

#include "grating/classic/messages.hpp"
#include "grating/error.hpp"
#include "grating/rounded_math.hpp"

#include <cmath>
#include <string>

namespace kestravel::fp {
namespace {

[[noreturn]] void fail(std::string_view message) {
    throw Error(std::string(message));
}

// The result of an operation on finite operands: an infinity is an overflow, a NaN an invalid
// operation. Non-finite operands never reach here from the program's own formulas, but are
// treated as the unit treats them: NaN in, invalid operation.
extended checked(extended result) {
    if (ext::isnan(result)) fail(messages::invalid_operation);
    if (ext::isinf(result)) fail(messages::overflow);
    return result;
}

void require_finite(extended x) {
    if (!ext::isfinite(x)) fail(messages::invalid_operation);
}

} // namespace

extended add(extended x, extended y) {
    require_finite(x);
    require_finite(y);
    return checked(x + y);
}

extended sub(extended x, extended y) {
    require_finite(x);
    require_finite(y);
    return checked(x - y);
}

extended mul(extended x, extended y) {
    require_finite(x);
    require_finite(y);
    return checked(x * y);
}

extended div(extended x, extended y) {
    require_finite(x);
    require_finite(y);
    if (y == 0.0L) fail(x == 0.0L ? messages::invalid_operation : messages::division_by_zero);
    return checked(x / y);
}

extended ln(extended x) {
    require_finite(x);
    if (x == 0.0L) fail(messages::division_by_zero);
    if (x < 0.0L) fail(messages::invalid_operation);
    return rounded::ln(x);
}

extended exp(extended x) {
    require_finite(x);
    return checked(rounded::exp(x));
}

extended sin(extended x) {
    require_finite(x);
    return rounded::sin(x);
}

extended tan(extended x) {
    require_finite(x);
    return checked(rounded::tan(x));
}

extended arctan(extended x) {
    require_finite(x);
    return rounded::atan(x);
}

extended sqrt(extended x) {
    require_finite(x);
    if (x < 0.0L) fail(messages::invalid_operation);
    return ext::sqrt(x);
}

std::int64_t round64(extended x) {
    require_finite(x);
    // nearbyint rounds in the current mode, which is round-to-nearest-even throughout.
    const extended rounded = ext::nearbyint(x);
    constexpr extended two_pow_63 = 9223372036854775808.0L;
    if (!(rounded >= -two_pow_63 && rounded < two_pow_63)) fail(messages::invalid_operation);
    return static_cast<std::int64_t>(rounded);
}

double to_double(extended x) {
    require_finite(x);
    const double stored = static_cast<double>(x);
    if (ext::isinf(stored)) fail(messages::overflow);
    return stored;
}

} // namespace kestravel::fp
