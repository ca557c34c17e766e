#pragma once
// The writer's band buffers: uninitialised (the raster writes every value) and, from 2 MiB on,
// in huge pages where the system gives them on request, so the first draw into a fresh buffer
// takes a few faults of 2 MiB instead of one per 4 KiB page.

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <type_traits>

namespace kestravel {

struct FreeBand {
    void operator()(void* p) const noexcept { std::free(p); }
};

template <typename T> using BandBuffer = std::unique_ptr<T[], FreeBand>;

// For the value types of an image (trivial: no construction needed).
template <typename T> BandBuffer<T> band_buffer(std::size_t count) {
    static_assert(std::is_trivial_v<T>);
    constexpr std::size_t huge = std::size_t{2} << 20;
    const std::size_t bytes = count * sizeof(T);
    const bool large = bytes >= huge;
    const std::size_t rounded = large ? (bytes + huge - 1) / huge * huge : (bytes + 63) / 64 * 64;
    void* p = std::aligned_alloc(large ? huge : 64, rounded);
    if (p == nullptr) throw std::bad_alloc();
    if (large) (void)::madvise(p, rounded, MADV_HUGEPAGE); // advice: without it, small pages
    return BandBuffer<T>(static_cast<T*>(p));
}

} // namespace kestravel
