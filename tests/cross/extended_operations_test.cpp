// The extended format's basic operations where it is a class (aarch64): every sum, difference,
// product, quotient and square root must be the exact result rounded once to 64 bits, ties to
// even, as MPFR gives it at 64 bits with the format's exponent range. Random operands, and
// operands built so that the binary128 result lands exactly on a 64-bit midpoint (where rounding
// twice goes wrong unless the first rounding's error decides). Prints the first mismatches and
// exits 1 on any.

#include "grating/extended.hpp"

#include <cstdint>
#include <cstdio>
#include <mpfr.h>
#include <random>

namespace {

using kestravel::extended;

// A random extended value: a full 64-bit significand (built from two exact doubles), a random
// exponent within +-exponent_range, either sign.
extended random_value(std::mt19937_64& random, int exponent_range) {
    const std::uint64_t significand = random() | (std::uint64_t{1} << 63);
    const int exponent =
        static_cast<int>(random() % static_cast<unsigned>(2 * exponent_range + 1)) -
        exponent_range - 63;
    const extended high = kestravel::ext::ldexp(extended(significand >> 11 << 11), exponent);
    const extended low = kestravel::ext::ldexp(extended(significand & 2047), exponent);
    const extended x = high + low; // exact: the two parts do not overlap
    return random() % 2 ? x : -x;
}

enum class Operation { add, sub, mul, div, sqrt };
const char* const names[] = {"+", "-", "*", "/", "sqrt"};

extended by_class(Operation op, extended a, extended b) {
    switch (op) {
    case Operation::add:
        return a + b;
    case Operation::sub:
        return a - b;
    case Operation::mul:
        return a * b;
    case Operation::div:
        return a / b;
    case Operation::sqrt:
        return kestravel::ext::sqrt(kestravel::ext::fabs(a));
    }
    return 0;
}

extended by_mpfr(Operation op, extended a, extended b) {
    mpfr_set_emin(-16444);
    mpfr_set_emax(16384);
    mpfr_t x, y, r;
    mpfr_inits2(64, x, y, r, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_ld(x, kestravel::ext::to_long_double(a), MPFR_RNDN);
    mpfr_set_ld(y, kestravel::ext::to_long_double(b), MPFR_RNDN);
    int t = 0;
    switch (op) {
    case Operation::add:
        t = mpfr_add(r, x, y, MPFR_RNDN);
        break;
    case Operation::sub:
        t = mpfr_sub(r, x, y, MPFR_RNDN);
        break;
    case Operation::mul:
        t = mpfr_mul(r, x, y, MPFR_RNDN);
        break;
    case Operation::div:
        t = mpfr_div(r, x, y, MPFR_RNDN);
        break;
    case Operation::sqrt:
        mpfr_abs(x, x, MPFR_RNDN);
        t = mpfr_sqrt(r, x, MPFR_RNDN);
        break;
    }
    t = mpfr_check_range(r, t, MPFR_RNDN);
    mpfr_subnormalize(r, t, MPFR_RNDN);
    const long double value = mpfr_get_ld(r, MPFR_RNDN);
    mpfr_clears(x, y, r, static_cast<mpfr_ptr>(nullptr));
    return kestravel::ext::exactly(value);
}

int mismatches = 0;

void check(Operation op, extended a, extended b) {
    const extended got = by_class(op, a, b);
    const extended want = by_mpfr(op, a, b);
    if (got == want || (kestravel::ext::isnan(got) && kestravel::ext::isnan(want))) return;
    if (++mismatches <= 10)
        std::printf("%.21Lg %s %.21Lg: %.21Lg, not %.21Lg\n", kestravel::ext::to_long_double(a),
                    names[static_cast<int>(op)], kestravel::ext::to_long_double(b),
                    kestravel::ext::to_long_double(got), kestravel::ext::to_long_double(want));
}

// Sums whose binary128 rounding lands on a 64-bit midpoint: a 64-bit value a, plus half its last
// place, plus a tail far below (which binary128 drops, and which alone decides the result).
void midpoint_sums(std::mt19937_64& random) {
    for (int i = 0; i < 20000; ++i) {
        const extended a = kestravel::ext::fabs(random_value(random, 4));
        int e = 0;
        (void)kestravel::ext::frexp(a, &e);
        const extended half_place = kestravel::ext::ldexp(extended(1), e - 65);
        const extended tail =
            kestravel::ext::ldexp(extended(1), e - 65 - 58 - static_cast<int>(random() % 4));
        const extended b = half_place + (random() % 2 ? tail : -tail); // exact: 64 bits apart
        check(Operation::add, a, b);
        check(Operation::sub, a, -b);
    }
}

} // namespace

int main() {
    std::mt19937_64 random(20261215);
    constexpr Operation all[] = {Operation::add, Operation::sub, Operation::mul, Operation::div,
                                 Operation::sqrt};
    int checked = 0;
    for (const Operation op : all)
        for (int i = 0; i < 40000; ++i, ++checked)
            check(op, random_value(random, i % 4 == 0 ? 16000 : 40), random_value(random, 40));
    midpoint_sums(random);
    // Subnormal results and the edges of the range.
    for (int i = 0; i < 20000; ++i, ++checked) {
        const extended tiny = kestravel::ext::ldexp(random_value(random, 0), -16400);
        check(Operation::mul, tiny, kestravel::ext::ldexp(random_value(random, 0), -60));
        check(Operation::add, tiny, kestravel::ext::ldexp(random_value(random, 0), -16440));
        check(Operation::mul, kestravel::ext::ldexp(random_value(random, 0), 16380),
              kestravel::ext::ldexp(random_value(random, 0), 3));
    }
    std::printf("%d random operations and 40000 midpoint sums: %d mismatches\n", checked,
                mismatches);
    return mismatches == 0 ? 0 : 1;
}
