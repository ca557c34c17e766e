#pragma once
// A fork-join pool that lives as long as the program: one worker per further core, started on
// first use, so a draw never creates a thread. The calling thread takes part in every job.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace kestravel {

class WorkerPool {
  public:
    // The process-wide pool, sized to the machine.
    static WorkerPool& shared();

    explicit WorkerPool(unsigned workers);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs task(part) once for every part in [0, parts), spread over the calling thread and the
    // workers, and returns when all are done. The first exception a part throws is rethrown here
    // (parts not yet started are then skipped). While another thread's job is running, the caller
    // runs all its parts alone instead of waiting.
    template <class Task> void run(std::size_t parts, Task& task) {
        run_job(parts, &call<Task>, &task);
    }

  private:
    using PartFn = void (*)(void* context, std::size_t part);

    template <class Task> static void call(void* context, std::size_t part) {
        (*static_cast<Task*>(context))(part);
    }

    void run_job(std::size_t parts, PartFn fn, void* context);
    void work_on_parts();
    void worker_loop();

    std::vector<std::thread> threads_;
    std::mutex job_mutex_; // one job at a time

    // The current job, written only while it is closed and no worker is inside it.
    PartFn fn_ = nullptr;
    void* context_ = nullptr;
    std::size_t parts_ = 0;
    std::atomic<std::size_t> next_part_{0};
    std::atomic<bool> failed_{false};
    std::mutex error_mutex_;
    std::exception_ptr error_;

    std::atomic<std::uint32_t> generation_{0}; // bumped to start a job
    std::atomic<bool> open_{false};            // workers may join the current job
    std::atomic<std::uint32_t> active_{0};     // workers inside the current job
    std::atomic<bool> stopping_{false};        // read by workers after a generation bump
};

} // namespace kestravel
