// Timings of the raster. Real time, not CPU time: the raster spreads over all cores. The counter
// process_cpu_us is the CPU time of all the process's threads per draw, steadier than real time
// on a loaded machine.
//
//   raster/<variant>        the project's raster (vector kernels, worker pool, plain fallback)
//   raster_kernel/<v>/<isa> the same with a named instruction set
//   plain/<variant>         the plain long double formulation, one sample after another
//   draw_k_based/<type>     a whole k-based draw: field parsing, phi and p, the raster

#include "grating/classic/commands.hpp"
#include "grating/raster/raster.hpp"
#include "reference_raster.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>
#include <string>

namespace kestravel {
namespace {

struct Variant {
    const char* name;
    RasterParams params;
};

// The window's defaults (n = 3, a = 10, k = 0.1), and the radial bars the phi-based draw makes.
const Variant variants[] = {
    {"logarithmic", {3, 10.0, 0.1, PhaseLaw::Logarithmic}},
    {"archimedean", {3, 10.0, 0.1, PhaseLaw::Archimedean}},
    {"radial", {12, 10.0, 0.1, PhaseLaw::Radial}},
};

// CPU time of all threads, in microseconds per iteration.
class ProcessCpu {
  public:
    explicit ProcessCpu(benchmark::State& state) : state_(state), start_(std::clock()) {}
    ~ProcessCpu() {
        const double seconds = static_cast<double>(std::clock() - start_) / CLOCKS_PER_SEC;
        state_.counters["process_cpu_us"] =
            seconds * 1e6 /
            static_cast<double>(std::max<benchmark::IterationCount>(1, state_.iterations()));
    }
    ProcessCpu(const ProcessCpu&) = delete;
    ProcessCpu& operator=(const ProcessCpu&) = delete;

  private:
    benchmark::State& state_;
    std::clock_t start_;
};

void raster(benchmark::State& state, RasterParams params) {
    Picture picture;
    ProcessCpu cpu(state);
    for (auto _ : state) {
        draw_classic(params, picture);
        benchmark::DoNotOptimize(picture.data());
    }
}

void raster_kernel(benchmark::State& state, RasterParams params, ShadeKernel kernel) {
    Picture picture;
    std::size_t recomputed = 0;
    ProcessCpu cpu(state);
    for (auto _ : state) {
        recomputed = draw_classic_with(params, picture, kernel).recomputed;
        benchmark::DoNotOptimize(picture.data());
    }
    state.counters["recomputed"] = static_cast<double>(recomputed);
}

void plain(benchmark::State& state, RasterParams params) {
    for (auto _ : state) {
        auto result = reference::render(params);
        benchmark::DoNotOptimize(result);
    }
}

void draw(benchmark::State& state, SpiralType type) {
    Picture picture;
    Fields fields;
    fields.type = type;
    ProcessCpu cpu(state);
    for (auto _ : state) {
        draw_k_based(fields, picture);
        benchmark::DoNotOptimize(picture.data());
    }
}

[[maybe_unused]] const bool registered = [] {
    for (const Variant& v : variants) {
        benchmark::RegisterBenchmark((std::string("raster/") + v.name).c_str(), raster, v.params)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
        for (const ShadeKernel& kernel : supported_kernels())
            benchmark::RegisterBenchmark(
                (std::string("raster_kernel/") + v.name + "/" + kernel.name).c_str(), raster_kernel,
                v.params, kernel)
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("plain/") + v.name).c_str(), plain, v.params)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("draw_k_based/logarithmic", draw, SpiralType::Logarithmic)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("draw_k_based/archimedean", draw, SpiralType::Archimedes)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    return true;
}();

} // namespace
} // namespace kestravel

BENCHMARK_MAIN();
