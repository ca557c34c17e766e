#include "render/ordered_runner.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace kestravel::render {
namespace {

class OrderedRun {
  public:
    OrderedRun(const std::function<std::optional<Task>()>& next_task, unsigned workers)
        : next_task_(next_task), ahead_limit_(std::size_t{workers} * 4) {}

    // One worker: take a task, run it outside the locks, file its outcome under its index.
    void work() {
        for (;;) {
            std::size_t index = 0;
            std::optional<Task> task;
            {
                // Taking may wait for input; only other takers wait meanwhile, while finished
                // outcomes are still filed and delivered.
                std::lock_guard taking(take_mutex_);
                {
                    std::unique_lock lock(mutex_);
                    room_.wait(lock,
                               [&] { return exhausted_ || taken_ < delivered_ + ahead_limit_; });
                    if (exhausted_) return;
                }
                task = next_task_();
                std::lock_guard lock(mutex_);
                if (!task) {
                    exhausted_ = true;
                    room_.notify_all();
                    done_.notify_all();
                    return;
                }
                index = taken_++;
            }

            Outcome outcome = (*task)();

            std::lock_guard lock(mutex_);
            finished_.emplace(index, std::move(outcome));
            done_.notify_all();
        }
    }

    // The next outcome in task order, waiting for it; nothing once every task is delivered.
    std::optional<Outcome> next_in_order() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] {
            return finished_.contains(delivered_) || (exhausted_ && delivered_ == taken_);
        });
        const auto found = finished_.find(delivered_);
        if (found == finished_.end()) return std::nullopt;
        Outcome outcome = std::move(found->second);
        finished_.erase(found);
        ++delivered_;
        room_.notify_all();
        return outcome;
    }

  private:
    const std::function<std::optional<Task>()>& next_task_;
    const std::size_t ahead_limit_;
    std::mutex take_mutex_;        // one worker at a time calls next_task
    std::mutex mutex_;             // guards everything below
    std::condition_variable room_; // a worker may take another task
    std::condition_variable done_; // an outcome was filed, or the tasks ran out
    std::map<std::size_t, Outcome> finished_;
    std::size_t taken_ = 0;
    std::size_t delivered_ = 0;
    bool exhausted_ = false;
};

} // namespace

void run_in_order(const std::function<std::optional<Task>()>& next_task,
                  const std::function<void(const Outcome&)>& deliver, unsigned workers) {
    workers = std::max(workers, 1u);
    OrderedRun run(next_task, workers);
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (unsigned i = 0; i < workers; ++i)
        threads.emplace_back([&run] { run.work(); });
    while (std::optional<Outcome> outcome = run.next_in_order())
        deliver(*outcome);
}

} // namespace kestravel::render
