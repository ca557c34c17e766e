#pragma once
// The writer's second thread: the encoding and hashing of a band while the next is drawn.

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace kestravel {

// Runs one task at a time on a thread of its own: the encoding and hashing of a band while the
// caller draws the next. submit() waits for the task before, and passes on its failure.
class BandWorker {
  public:
    BandWorker() : thread_([this] { loop(); }) {}
    ~BandWorker() {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !task_; });
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    BandWorker(const BandWorker&) = delete;
    BandWorker& operator=(const BandWorker&) = delete;

    void submit(std::function<void()> task) {
        wait();
        {
            const std::lock_guard lock(mutex_);
            task_ = std::move(task);
        }
        changed_.notify_all();
    }

    // Waits for the task under way; rethrows its failure.
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !task_; });
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }

  private:
    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return quit_ || task_; });
            if (!task_) return;
            lock.unlock();
            std::exception_ptr failure;
            try {
                task_();
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            task_ = nullptr;
            if (failure && !failure_) failure_ = failure;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> task_;
    std::exception_ptr failure_;
    bool quit_ = false;
    std::thread thread_; // last: starts once the rest is ready
};

} // namespace kestravel
