// Timings of the local frequency map (--sf-map, Python's local_frequency) at 4096 x 4096, and of
// the raster with the Gaussian envelope and the wedge beside the same image without them.
// Real time: both use all cores.
//
//   sf_map/<type>/4096         local_frequency_map of a logarithmic or Archimedean spiral
//   windows/<windows>/2048/S4  draw_rows, 16 bits: none, gauss, wedge (soft), gauss+wedge (hard)

#include "grating/raster/raster.hpp"
#include "grating/spiral/local_frequency_map.hpp"

#include <benchmark/benchmark.h>
#include <optional>
#include <string>
#include <vector>

namespace kestravel {
namespace {

void sf_map(benchmark::State& state, SpiralType type) {
    SpiralParams p;
    p.width = p.height = 4096;
    p.type = type;
    const SpiralModel model = resolve(p);
    std::vector<float> out(2 * std::size_t{4096} * 4096);
    for (auto _ : state) {
        local_frequency_map(model, out);
        benchmark::DoNotOptimize(out.data());
    }
}

void windows(benchmark::State& state, std::optional<double> gauss, std::optional<Wedge> wedge) {
    SpiralParams p;
    p.width = p.height = 2048;
    p.aperture = Ring{1000, 20};
    p.gauss = gauss;
    p.wedge = wedge;
    const SpiralModel model = resolve(p);
    std::vector<std::uint16_t> out(std::size_t{2048} * 2048);
    std::size_t recomputed = 0;
    for (auto _ : state) {
        recomputed =
            draw_rows_with(model, 0, 2048, std::span(out), supported_kernels().front()).recomputed;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["recomputed"] = static_cast<double>(recomputed);
}

[[maybe_unused]] const bool registered = [] {
    for (const auto& [name, type] :
         {std::pair{"log", SpiralType::Logarithmic}, {"archimedes", SpiralType::Archimedes}})
        benchmark::RegisterBenchmark(("sf_map/" + std::string(name) + "/4096").c_str(), sf_map,
                                     type)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    const std::optional<double> no_gauss;
    const std::optional<Wedge> no_wedge;
    benchmark::RegisterBenchmark("windows/none/2048/S4", windows, no_gauss, no_wedge)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("windows/gauss/2048/S4", windows, 400.0, no_wedge)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("windows/wedge/2048/S4", windows, no_gauss,
                                 std::optional<Wedge>(Wedge{90, 45, 5}))
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("windows/gauss+hard-wedge/2048/S4", windows, 400.0,
                                 std::optional<Wedge>(Wedge{90, 45, 0}))
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
} // namespace kestravel

BENCHMARK_MAIN();
