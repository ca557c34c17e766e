#pragma once
// The handle of one vector kernel, as the raster's entry points take it: a name to report, and
// entry points whose row types stay inside the raster (detail/shade_rows.hpp), so a caller picks
// a kernel without seeing how kernels are driven.

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestravel {

struct SampleRow;
struct FinishRow;

struct ShadeKernel {
    const char* name;
    // Null for the plain kernel.
    void (*sample_row)(const SampleRow& row);
    // Writes the values and the doubtful pixel indices; returns how many.
    std::size_t (*finish_row)(const FinishRow& row);
    // Both in one pass, for one sample per pixel (finish.sum, error and outside unused).
    std::size_t (*shade_row)(const SampleRow& row, const FinishRow& finish);
    // Spreads count grey bytes into count 24-bit pixels (r = g = b).
    void (*spread)(const std::uint8_t* grey, std::uint8_t* rgb, std::size_t count);
};

// The kernels this processor can run, widest first; on x86-64 the last is the SSE2 baseline.
// Elsewhere there is one, "plain", without vector entry points: every pixel is drawn the plain
// way. Every one gives the same output values.
std::span<const ShadeKernel> supported_kernels();

// The kernel every draw uses: the widest this processor runs, or the one the environment variable
// KESTRAVEL_KERNEL names (avx512, avx2 or sse2), so tests can compare kernels through the programs.
// Throws Error when it names one this processor cannot run.
const ShadeKernel& chosen_kernel();

} // namespace kestravel
