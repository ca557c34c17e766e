// What a pixel recomputed the plain way costs, now that the definition's elementary functions are
// correctly rounded (grating/rounded_math.cpp), beside the C library's extended functions that the
// definition used before (x87 instructions and glibc software, machine-dependent in the last bit).
//
//   plain_pixel/<profile>   spiral_pixel_value of a 512 x 512 logarithmic spiral, S = 1, pixels
//                           in turn (centre fade on): the recomputation of one doubtful pixel
//   rounded/<function>      one correctly rounded call, arguments in the range the pictures use
//   libm/<function>         glibc's long double function on the same arguments

#include "grating/rounded_math.hpp"
#include "grating/spiral/model.hpp"
#include "grating/spiral/sample.hpp"

#include <benchmark/benchmark.h>
#include <cmath>
#include <random>
#include <vector>

namespace kestravel {
namespace {

void plain_pixel(benchmark::State& state, Profile profile) {
    SpiralParams p;
    p.width = p.height = 512;
    p.supersample = 1;
    p.profile = profile;
    const SpiralModel model = resolve(p);
    std::int32_t i = 0;
    std::int32_t j = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(spiral_pixel_value(model, i, j));
        i = (i + 37) % 512;
        j = (j + (i < 37 ? 1 : 0)) % 512;
    }
    state.counters["per pixel"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::vector<long double> arguments(double low, double high) {
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> range(low, high);
    std::vector<long double> xs(4096);
    for (long double& x : xs)
        x = static_cast<long double>(range(random)) * (1 + 0x1p-40L);
    return xs;
}

template <class F> void each(benchmark::State& state, F f, double low, double high) {
    const std::vector<long double> xs = arguments(low, high);
    std::size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f(xs[k]));
        k = (k + 1) % xs.size();
    }
}

#define KESTRAVEL_COMPARE(name, low, high, ours, theirs)                                           \
    BENCHMARK_CAPTURE(                                                                             \
        each, rounded / name, [](long double x) { return ours(x); }, low, high);                   \
    BENCHMARK_CAPTURE(                                                                             \
        each, libm / name, [](long double x) { return theirs(x); }, low, high)

KESTRAVEL_COMPARE(ln, 0.01, 1000, rounded::ln, std::log);
KESTRAVEL_COMPARE(exp, -30, 30, rounded::exp, std::exp);
KESTRAVEL_COMPARE(sin, -1000, 1000, rounded::sin, std::sin);
KESTRAVEL_COMPARE(cos, -1000, 1000, rounded::cos, std::cos);
KESTRAVEL_COMPARE(tan, -1.5, 1.5, rounded::tan, std::tan);
KESTRAVEL_COMPARE(atan, -1000, 1000, rounded::atan, std::atan);

BENCHMARK_CAPTURE(plain_pixel, sine, Profile::Sine);
BENCHMARK_CAPTURE(plain_pixel, square, Profile::Square);

} // namespace
} // namespace kestravel

BENCHMARK_MAIN();
