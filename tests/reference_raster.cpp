/*
 * Turns a sample's offset from the centre into a radius and an angle, combines them into a phase
 * by the chosen law, and maps the sine of that phase to a grey. The checked helpers throw an
 * internal Fault for operands they reject, and render converts it into the result's message. The
 * caller therefore gets either a complete picture or a fault text.
 */
#include "reference_raster.hpp"

#include "grating/rounded_math.hpp"

#include <cmath>

namespace kestravel::reference {
namespace {

constexpr long double pi_ext = 3.141592653589793238462643383279502884L;

struct Fault {
    const char* message;
};

long double checked_div(long double x, long double y) {
    // Zero divided by zero counts as an invalid operation, any other value over zero as a division
    // by zero.
    if (y == 0) throw Fault{x == 0 ? "不正な浮動小数点数演算命令" : "0 による浮動小数点数除算"};
    return x / y;
}

long double checked_ln(long double x) {
    if (x == 0) throw Fault{"0 による浮動小数点数除算"};
    if (x < 0) throw Fault{"不正な浮動小数点数演算命令"};
    return rounded::ln(x);
}

} // namespace

Result render(const RasterParams& params) {
    Picture picture;
    try {
        for (int i = 0; i <= 500; ++i) {
            for (int j = 0; j <= 500; ++j) {
                const int x = i - 250;
                const int y = j - 250;
                const double r =
                    static_cast<double>(sqrtl(static_cast<long double>(x * x + y * y)));
                long double g = 0;
                // At the centre the formulas are skipped and the grey stays 0, which also avoids
                // the logarithm of zero.
                if (r != 0) {
                    double theta;
                    if (x > 0)
                        theta = static_cast<double>(rounded::atan(static_cast<long double>(y) / x));
                    else if (x < 0)
                        theta = static_cast<double>(rounded::atan(static_cast<long double>(y) / x) +
                                                    pi_ext);
                    else
                        theta = y > 0 ? 1.5707963267948966 : 4.71238898038469;
                    long double psi;
                    const long double turn = static_cast<long double>(params.n) * theta;
                    if (params.law == PhaseLaw::Archimedean)
                        psi = checked_div(r, params.a) + turn;
                    else if (params.law == PhaseLaw::Radial)
                        psi = turn;
                    else
                        psi = checked_ln(checked_div(r, params.a)) * checked_div(1.0L, params.k) +
                              turn;
                    // A sine of -1 gives 0 and +1 gives 255. A sine of 0 gives 127.5, which
                    // becomes 128 in the default mode that rounds ties to even.
                    g = nearbyintl((rounded::sin(psi) + 1) / 2 * 255);
                }
                if (i < 500 && j < 500) picture.set_grey(i, j, static_cast<std::uint8_t>(g));
            }
        }
    } catch (const Fault& fault) {
        return {std::nullopt, fault.message};
    }
    return {picture, {}};
}

} // namespace kestravel::reference
