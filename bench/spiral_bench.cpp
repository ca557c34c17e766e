// Timings of the general raster: draw_rows of a whole logarithmic spiral, 16 bits, sizes 512 to
// 4096 at S = 1 and 4 (centre fade on, as by default). Real time: the raster uses all cores.
//
//   spiral/<size>/S<S>            the widest kernel (draw_rows)
//   spiral_kernel/<isa>/<size>/S4 a named instruction set
//   spiral_type/<type>/1024/S4    each output type (u8, u16, f32, f64), draw_rows
//   spiral_clip/<type>/2048/S4    contrast 2 clipped, beside spiral_unclipped/<type>/2048/S4
//                                 (contrast 1, which needs no clipping)

#include "grating/raster/raster.hpp"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace kestravel {
namespace {

// Parameters not set here keep their SpiralParams defaults. Callers resolve the model before their
// timed loop, so that cost stays out of the figures.
SpiralModel model_of(int size, int supersample) {
    SpiralParams p;
    p.width = p.height = size;
    p.supersample = supersample;
    return resolve(p);
}

// A null kernel leaves the choice to draw_rows and yields no recomputed count. Otherwise the
// kernel pointed to must still exist when the benchmark runs, well after its registration.
void spiral(benchmark::State& state, int size, int supersample, const ShadeKernel* kernel) {
    const SpiralModel model = model_of(size, supersample);
    // The vector zero-fills its memory before the loop, so neither the allocation nor the first
    // touch of the pages is timed.
    std::vector<std::uint16_t> out(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
    std::size_t recomputed = 0;
    for (auto _ : state) {
        if (kernel)
            recomputed = draw_rows_with(model, 0, size, std::span(out), *kernel).recomputed;
        else
            draw_rows(model, 0, size, std::span(out));
        benchmark::DoNotOptimize(out.data());
    }
    // Each pixel counts as supersample squared samples: size 1024 at S = 4 gives 1024 * 1024 * 16,
    // about 16.8 million per iteration. kIsRate divides the total by the elapsed time, so 10 ms
    // per draw would read about 1678.
    state.counters["Msamples/s"] =
        benchmark::Counter(static_cast<double>(size) * size * supersample * supersample * 1e-6 *
                               static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    // The count of the last iteration, not a sum, so it doesn't scale with the number of
    // iterations.
    if (kernel) state.counters["recomputed"] = static_cast<double>(recomputed);
}

// Supersampling isn't set here, so the S4 in the registered names holds only while the
// SpiralParams default is 4.
template <class T> void typed(benchmark::State& state, int size, double contrast, bool clip) {
    SpiralParams p;
    p.width = p.height = size;
    p.contrast = contrast;
    p.clip = clip;
    const SpiralModel model = resolve(p);
    std::vector<T> out(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
    std::size_t recomputed = 0;
    for (auto _ : state) {
        recomputed =
            draw_rows_with(model, 0, size, std::span(out), supported_kernels().front()).recomputed;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["recomputed"] = static_cast<double>(recomputed);
}

template <class T> void register_typed(const char* type) {
    const std::string name(type);
    benchmark::RegisterBenchmark(("spiral_type/" + name + "/1024/S4").c_str(), typed<T>, 1024, 1.0,
                                 false)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("spiral_clip/" + name + "/2048/S4").c_str(), typed<T>, 2048, 2.0,
                                 true)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("spiral_unclipped/" + name + "/2048/S4").c_str(), typed<T>, 2048,
                                 1.0, false)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

// This initialiser runs before main, so the list is complete when BENCHMARK_MAIN starts; the bool
// exists only to trigger it.
[[maybe_unused]] const bool registered = [] {
    for (int supersample : {1, 4})
        for (int size : {512, 1024, 2048, 4096})
            benchmark::RegisterBenchmark(
                ("spiral/" + std::to_string(size) + "/S" + std::to_string(supersample)).c_str(),
                spiral, size, supersample, nullptr)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
    // The address is kept until the benchmark runs, so supported_kernels() must refer to storage
    // that outlives this loop.
    for (const ShadeKernel& kernel : supported_kernels())
        benchmark::RegisterBenchmark(
            (std::string("spiral_kernel/") + kernel.name + "/1024/S4").c_str(), spiral, 1024, 4,
            &kernel)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    register_typed<std::uint8_t>("u8");
    register_typed<std::uint16_t>("u16");
    register_typed<float>("f32");
    register_typed<double>("f64");
    return true;
}();

} // namespace
} // namespace kestravel

BENCHMARK_MAIN();
