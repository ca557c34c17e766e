#pragma once
// The raster: one general draw of spiral stimuli, of which the window's classic 500 x 500 draw
// is a special case.
//
// Pipeline, per band of rows shared over all cores by the worker pool (the stages live under
// detail/, which is not installed):
//   1. the plan (shade_plan.cpp): the model's constants for the kernels and a proven bound on how
//      far their double-precision pixel value may be from the extended-precision definition;
//   2. per pixel row, S x S rows of samples through the widest vector kernel the processor runs
//      (shade_kernel_*.cpp, SLEEF; on other processors every pixel the plain way): r, ln r and
//      theta computed on the fly from the sample coordinates, or read from cached polar tables
//      (polar_grid.cpp) for the classic geometry;
//      phase, sine (or another profile, its box mean and allowance: shade_profile.inl),
//      luminance, windows, summed per pixel with an error allowance;
//   3. the finishing kernel rounds each pixel and lists those too close to a rounding boundary
//      for their bound; those are recomputed by the plain definition (spiral/sample.cpp).
// So 8- and 16-bit values equal the plain definition on every processor. So do floats (a pixel
// whose bound reaches a float rounding midpoint is recomputed: the definition rounded once), and
// doubles are within 1e-12 (a pixel whose bound is not below that is recomputed and is the plain
// definition rounded once). Clipped values take the same path with the same guarantees.

#include "grating/classic/picture.hpp"
#include "grating/classic/sample.hpp"
#include "grating/raster/shade_kernel.hpp"
#include "grating/spiral/model.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kestravel {

// Draws rows [first_row, first_row + rows) of the model's image into out, row-major, width
// values per row (out must hold exactly rows * width values). Uses all cores; safe to call from
// several threads at once. Throws kestravel::Error on bad arguments (before writing anything).
// The double overload is the one every front end's double output (numpy's float64, Octave's
// double) calls.
// With `stop`, each row first checks the flag: once it is set the draw ends with Stopped (rows
// drawn so far are kept, the rest left as they were).
void draw_rows(const SpiralModel& model, std::int32_t first_row, std::int32_t rows,
               std::span<std::uint8_t> out, const std::atomic<int>* stop = nullptr);
void draw_rows(const SpiralModel& model, std::int32_t first_row, std::int32_t rows,
               std::span<std::uint16_t> out, const std::atomic<int>* stop = nullptr);
void draw_rows(const SpiralModel& model, std::int32_t first_row, std::int32_t rows,
               std::span<float> out, const std::atomic<int>* stop = nullptr);
void draw_rows(const SpiralModel& model, std::int32_t first_row, std::int32_t rows,
               std::span<double> out, const std::atomic<int>* stop = nullptr);

struct RasterStats {
    bool vectorised = false;    // false: the parameters were drawn entirely with the plain code
    std::size_t recomputed = 0; // pixels taken from the plain code
};

// The same with a named kernel (one of supported_kernels()), reporting what the plain code did.
RasterStats draw_rows_with(const SpiralModel& model, std::int32_t first_row, std::int32_t rows,
                           std::span<std::uint8_t> out, const ShadeKernel& kernel);
RasterStats draw_rows_with(const SpiralModel& model, std::int32_t first_row, std::int32_t rows,
                           std::span<std::uint16_t> out, const ShadeKernel& kernel);
RasterStats draw_rows_with(const SpiralModel& model, std::int32_t first_row, std::int32_t rows,
                           std::span<float> out, const ShadeKernel& kernel);
RasterStats draw_rows_with(const SpiralModel& model, std::int32_t first_row, std::int32_t rows,
                           std::span<double> out, const ShadeKernel& kernel);

// Sets all 500 x 500 pixels. A floating-point fault throws kestravel::Error before any pixel
// changes: the faults depend on the parameters only, and all of them show at the first sample.
void draw_classic(const RasterParams& params, Picture& picture);

// Same result and guarantees as draw_classic(), with the given kernel.
RasterStats draw_classic_with(const RasterParams& params, Picture& picture,
                              const ShadeKernel& kernel);

} // namespace kestravel
