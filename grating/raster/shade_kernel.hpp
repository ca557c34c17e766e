#pragma once
// The vector kernels: one per instruction set, chosen at run time from what the processor has.

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestravel {

// One span of samples, [begin, end) of the polar grid's entries; end - begin a multiple of 8.
struct ShadeSpan {
    const double* source; // log radius or radius, by the plan
    const double* angle;
    double offset, scale, turns, limit; // as in ShadePlan
    std::size_t begin, end;
    std::uint8_t* grey;      // grey[i] for each i in the span: the trusted grey
    std::uint32_t* doubtful; // receives the indices whose grey must be recomputed
};

struct ShadeKernel {
    const char* name;
    // Writes grey[begin..end) and the doubtful indices; returns how many it wrote.
    std::size_t (*shade)(const ShadeSpan& span);
    // Spreads count grey bytes into count 24-bit pixels (r = g = b).
    void (*spread)(const std::uint8_t* grey, std::uint8_t* rgb, std::size_t count);
};

// The kernels this processor can run, widest first; the last is the SSE2 baseline.
std::span<const ShadeKernel> supported_kernels();

// Compiled once per instruction set, in files of their own.
std::size_t shade_sse2(const ShadeSpan& span);
std::size_t shade_avx2(const ShadeSpan& span);
std::size_t shade_avx512(const ShadeSpan& span);
void spread_sse2(const std::uint8_t* grey, std::uint8_t* rgb, std::size_t count);
void spread_avx2(const std::uint8_t* grey, std::uint8_t* rgb, std::size_t count);

} // namespace kestravel
