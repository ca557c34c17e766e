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
long double checked(long double result) {
    if (std::isnan(result)) fail(messages::invalid_operation);
    if (std::isinf(result)) fail(messages::overflow);
    return result;
}

void require_finite(long double x) {
    if (!std::isfinite(x)) fail(messages::invalid_operation);
}

} // namespace

long double add(long double x, long double y) {
    require_finite(x);
    require_finite(y);
    return checked(x + y);
}

long double sub(long double x, long double y) {
    require_finite(x);
    require_finite(y);
    return checked(x - y);
}

long double mul(long double x, long double y) {
    require_finite(x);
    require_finite(y);
    return checked(x * y);
}

long double div(long double x, long double y) {
    require_finite(x);
    require_finite(y);
    if (y == 0.0L) fail(x == 0.0L ? messages::invalid_operation : messages::division_by_zero);
    return checked(x / y);
}

long double ln(long double x) {
    require_finite(x);
    if (x == 0.0L) fail(messages::division_by_zero);
    if (x < 0.0L) fail(messages::invalid_operation);
    return rounded::ln(x);
}

long double exp(long double x) {
    require_finite(x);
    return checked(rounded::exp(x));
}

long double sin(long double x) {
    require_finite(x);
    return rounded::sin(x);
}

long double tan(long double x) {
    require_finite(x);
    return checked(rounded::tan(x));
}

long double arctan(long double x) {
    require_finite(x);
    return rounded::atan(x);
}

long double sqrt(long double x) {
    require_finite(x);
    if (x < 0.0L) fail(messages::invalid_operation);
    return std::sqrt(x);
}

std::int64_t round64(long double x) {
    require_finite(x);
    // nearbyint rounds in the current mode, which is round-to-nearest-even throughout.
    const long double rounded = std::nearbyint(x);
    constexpr long double two_pow_63 = 9223372036854775808.0L;
    if (!(rounded >= -two_pow_63 && rounded < two_pow_63)) fail(messages::invalid_operation);
    return static_cast<std::int64_t>(rounded);
}

double to_double(long double x) {
    require_finite(x);
    const double stored = static_cast<double>(x);
    if (std::isinf(stored)) fail(messages::overflow);
    return stored;
}

} // namespace kestravel::fp
