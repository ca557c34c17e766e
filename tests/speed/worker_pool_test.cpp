// The worker pool behind the raster: every part runs once, faults come back to the caller, and
// draws from several threads at once do not disturb each other.

#include "grating/raster/detail/worker_pool.hpp"
#include "grating/raster/raster.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kestravel {
namespace {

TEST(WorkerPool, RunsEveryPartExactlyOnceJobAfterJob) {
    WorkerPool pool(3);
    // One pool takes all four jobs in turn. With 0 parts, run() must simply return, and the check
    // loop below has nothing to visit.
    for (std::size_t parts : {0u, 1u, 7u, 500u}) {
        // Parts may run on different threads, so the counters are atomic. They and the task die at
        // the end of each pass, so run() must not return while a part is still running.
        std::vector<std::atomic<int>> runs(parts);
        auto task = [&](std::size_t part) { runs[part].fetch_add(1); };
        pool.run(parts, task);
        for (std::size_t p = 0; p < parts; ++p)
            ASSERT_EQ(runs[p].load(), 1) << parts << ": " << p;
    }
}

TEST(WorkerPool, RethrowsAFaultAndStaysUsable) {
    WorkerPool pool(2);
    auto failing = [](std::size_t part) {
        if (part == 13) throw std::runtime_error("part 13");
    };
    // EXPECT_THROW checks only the type, so the inner handler compares the message and then
    // rethrows.
    EXPECT_THROW(
        {
            try {
                pool.run(40, failing);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "part 13");
                throw;
            }
        },
        std::runtime_error);
    std::atomic<int> count{0};
    auto counting = [&](std::size_t) { count.fetch_add(1); };
    // A total of exactly 40 shows that the failed job left neither lost nor leftover parts behind.
    pool.run(40, counting);
    EXPECT_EQ(count.load(), 40);
}

TEST(WorkerPool, JobsFromSeveralThreadsAllComplete) {
    WorkerPool pool(1);
    std::atomic<int> count{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c)
        callers.emplace_back([&] {
            // Each caller has its own task but adds to the shared count, so a part lost or
            // repeated in any job shifts the total from 2000.
            auto task = [&](std::size_t) { count.fetch_add(1); };
            for (int job = 0; job < 50; ++job)
                pool.run(10, task);
        });
    for (std::thread& t : callers)
        t.join();
    EXPECT_EQ(count.load(), 4 * 50 * 10);
}

TEST(Raster, ConcurrentDrawsGiveTheirOwnPictures) {
    const RasterParams sets[] = {{3, 10.0, 0.1, PhaseLaw::Logarithmic},
                                 {-5, 3.0, 0.1, PhaseLaw::Archimedean},
                                 {12, 10.0, 0.1, PhaseLaw::Radial}};
    std::vector<Picture> alone(3);
    for (std::size_t s = 0; s < 3; ++s)
        draw_classic(sets[s], alone[s]);
    std::vector<Picture> together(3);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while threads run. Each thread
    // writes only its own picture, in a vector already at full size.
    for (std::size_t s = 0; s < 3; ++s)
        threads.emplace_back([&, s] {
            for (int again = 0; again < 5; ++again)
                draw_classic(sets[s], together[s]);
        });
    for (std::thread& t : threads)
        t.join();
    // Only the last of the five repeats is compared, since each redraws the same picture.
    for (std::size_t s = 0; s < 3; ++s)
        EXPECT_TRUE(together[s] == alone[s]) << s;
}

} // namespace
} // namespace kestravel
