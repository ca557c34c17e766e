// The raster's side of bench/spiral_ratio.py: draws one spiral (16 bits) a few times, prints the
// median time as JSON and writes the last picture's values (native 16-bit, row-major) to a file.
//
//   spiral_draw SIZE S APERTURE_RADIUS APERTURE_EDGE REPETITIONS OUT_FILE [PROFILE]
//
// PROFILE: sine (the default), square, triangle or sawtooth, with the default anti-aliasing.

#include "grating/error.hpp"
#include "grating/raster/raster.hpp"
#include "grating/spiral/parameters.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <vector>

int main(int argc, char** argv) {
    using namespace kestravel;
    if (argc != 7 && argc != 8) {
        std::fprintf(
            stderr, "usage: spiral_draw SIZE S APERTURE_RADIUS APERTURE_EDGE REPS OUT [PROFILE]\n");
        return 2;
    }
    try {
        StimulusJob job;
        if (argc == 8) set_parameter(job, "profile", argv[7]);
        SpiralParams& p = job.params;
        p.width = p.height = std::atoi(argv[1]);
        p.supersample = std::atoi(argv[2]);
        p.aperture = Ring{std::atof(argv[3]), std::atof(argv[4])};
        const int repetitions = std::max(1, std::atoi(argv[5]));
        const SpiralModel model = resolve(p);
        std::vector<std::uint16_t> out(static_cast<std::size_t>(p.width) *
                                       static_cast<std::size_t>(p.height));
        std::vector<double> seconds, cpu_seconds;
        RasterStats stats;
        for (int rep = 0; rep < repetitions; ++rep) {
            const auto start = std::chrono::steady_clock::now();
            const std::clock_t cpu_start = std::clock(); // all threads of the process
            stats = draw_rows_with(model, 0, p.height, std::span(out), supported_kernels().front());
            cpu_seconds.push_back(static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC);
            seconds.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(seconds.begin(), seconds.end());
        std::sort(cpu_seconds.begin(), cpu_seconds.end());
        std::ofstream(argv[6], std::ios::binary)
            .write(reinterpret_cast<const char*>(out.data()),
                   static_cast<std::streamsize>(out.size() * sizeof(std::uint16_t)));
        std::printf("{\"median_s\": %.6f, \"min_s\": %.6f, \"cpu_s\": %.6f, \"recomputed\": %zu, "
                    "\"kernel\": \"%s\", "
                    "\"alias_radius\": %.17g}\n",
                    seconds[seconds.size() / 2], seconds.front(),
                    cpu_seconds[cpu_seconds.size() / 2], stats.recomputed,
                    supported_kernels().front().name, *model.alias_radius);
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
