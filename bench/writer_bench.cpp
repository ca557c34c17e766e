// The writer's own work on one drawn band, without the raster or the file system: value range,
// SHA-256 and encoding of a 2048 x 2048 16-bit image into a sink that keeps nothing.
//
//   writer/pgm16/2048   ImageWriter to PGM (what kestravel-render spiral --bits 16 -o X.pgm does
//                       after the draw, the write into the page cache aside)
//   writer/png16/2048   the same to PNG

#include "grating/output/byte_sink.hpp"
#include "grating/output/image_writer.hpp"

#include <benchmark/benchmark.h>
#include <vector>

namespace kestravel {
namespace {

struct NullSink : ByteSink {
    std::size_t bytes = 0;
    void write(std::span<const std::uint8_t> b) override { bytes += b.size(); }
};

void writer(benchmark::State& state, ImageFormat image) {
    constexpr int side = 2048;
    std::vector<std::uint16_t> values(std::size_t{side} * side);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::uint16_t>((i % side) * 32 + (i / side) % 7);
    for (auto _ : state) {
        NullSink sink;
        ImageWriter into(sink, OutputFormat{image, SampleFormat::U16}, side, side, 1, false);
        into.write_rows(std::span<const std::uint16_t>(values));
        into.finish();
        benchmark::DoNotOptimize(sink.bytes);
    }
}

BENCHMARK_CAPTURE(writer, pgm16 / 2048, ImageFormat::Pgm)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writer, png16 / 2048, ImageFormat::Png)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestravel

BENCHMARK_MAIN();
