/*
 * Converts between k, phi, p and the thousandths fields with the fp operations, narrowing only the
 * final result.
 */
#include "grating/classic/relations.hpp"

#include "grating/checked_math.hpp"

namespace kestravel {

using namespace fp;

double from_thousandths(std::int32_t field) {
    return to_double(div(static_cast<extended>(field), 1000.0L));
}

std::int64_t phi_of(std::int32_t n, double k) {
    const extended nk = mul(n, k);
    // 1 / nk is undefined at 0, where the angle's limit is 90.
    if (nk == 0.0L) return 90;
    return round64(div(mul(arctan(div(1.0L, nk)), 180.0L), pi));
}

std::int64_t p_of(double k) {
    return round64(mul(100.0L, exp(mul(mul(-2.0L, pi), k))));
}

double k_of_phi(std::int32_t n, std::int32_t phi) {
    const extended angle = div(mul(phi, pi), 180.0L);
    return to_double(div(1.0L, mul(n, tan(angle))));
}

// Whole percents lose detail: k = 0.1 gives p = 53, which comes back as about 0.101.
double k_of_p(std::int32_t p) {
    return to_double(div(-ln(div(p, 100.0L)), mul(2.0L, pi)));
}

std::int64_t k_in_thousandths(double k) {
    return round64(mul(k, 1000.0L));
}

} // namespace kestravel
