#include "grating/raster/detail/worker_pool.hpp"

#include <algorithm>
#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kestravel {
namespace {

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// How long a worker keeps watching for the next job before it sleeps: draws that follow each
// other closely then start without a wake-up through the kernel.
constexpr auto spin_time = std::chrono::microseconds(200);

// Spins on value != old for a while, then blocks; returns the new value.
std::uint32_t await_change(const std::atomic<std::uint32_t>& value, std::uint32_t old) {
    const auto deadline = std::chrono::steady_clock::now() + spin_time;
    for (unsigned round = 0;; ++round) {
        const std::uint32_t now = value.load(std::memory_order_acquire);
        if (now != old) return now;
        if (round % 64 == 63 && std::chrono::steady_clock::now() > deadline) break;
        cpu_relax();
    }
    for (;;) {
        value.wait(old, std::memory_order_acquire);
        const std::uint32_t now = value.load(std::memory_order_acquire);
        if (now != old) return now;
    }
}

} // namespace

WorkerPool& WorkerPool::shared() {
    static WorkerPool pool(std::clamp(std::thread::hardware_concurrency(), 1u, 16u) - 1);
    return pool;
}

WorkerPool::WorkerPool(unsigned workers) {
    threads_.reserve(workers);
    for (unsigned w = 0; w < workers; ++w)
        threads_.emplace_back([this] { worker_loop(); });
}

WorkerPool::~WorkerPool() {
    {
        const std::lock_guard lock(job_mutex_);
        stopping_ = true;
        generation_.fetch_add(1, std::memory_order_release);
        generation_.notify_all();
    }
    for (std::thread& t : threads_)
        t.join();
}

void WorkerPool::run_job(std::size_t parts, PartFn fn, void* context) {
    std::unique_lock lock(job_mutex_, std::try_to_lock);
    if (!lock.owns_lock() || threads_.empty()) {
        // Busy with another thread's job (or no workers): run everything here.
        for (std::size_t part = 0; part < parts; ++part)
            fn(context, part);
        return;
    }
    fn_ = fn;
    context_ = context;
    parts_ = parts;
    next_part_.store(0, std::memory_order_relaxed);
    failed_.store(false, std::memory_order_relaxed);
    error_ = nullptr;
    open_.store(true);
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();

    work_on_parts();

    // Every part is now done or being done by a worker inside the job. Close it, then wait for
    // those inside: a worker that is late (not scheduled, or still waking) finds the job closed
    // and leaves it alone, so the caller never waits for a worker that has nothing to do.
    open_.store(false);
    for (std::uint32_t inside = active_.load(); inside != 0; inside = active_.load())
        (void)await_change(active_, inside);

    if (error_) std::rethrow_exception(error_);
}

void WorkerPool::work_on_parts() {
    for (;;) {
        const std::size_t part = next_part_.fetch_add(1, std::memory_order_relaxed);
        if (part >= parts_ || failed_.load(std::memory_order_relaxed)) return;
        try {
            fn_(context_, part);
        } catch (...) {
            const std::lock_guard lock(error_mutex_);
            if (!error_) error_ = std::current_exception();
            failed_.store(true, std::memory_order_relaxed);
        }
    }
}

void WorkerPool::worker_loop() {
    std::uint32_t seen = 0; // the generation at construction: no job missed however late we start
    for (;;) {
        seen = await_change(generation_, seen);
        if (stopping_) return;
        // Enter first, then look: the caller closes first, then counts who is inside (both
        // sequentially consistent), so either it waits for us or we see the job closed.
        active_.fetch_add(1);
        if (open_.load() && generation_.load() == seen) work_on_parts();
        if (active_.fetch_sub(1) == 1) active_.notify_one();
    }
}

} // namespace kestravel
