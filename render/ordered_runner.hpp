#pragma once
// Running independent tasks on several threads while handing out their results in task order.

#include <functional>
#include <optional>
#include <string>

namespace kestravel::render {

struct Outcome {
    std::string line; // the output line
    bool ok = true;   // false when the task failed
};

using Task = std::function<Outcome()>;

// Takes tasks from next_task until it gives none, runs them on `workers` threads, and calls
// deliver with each outcome on the calling thread, strictly in the order the tasks were taken,
// as soon as the outcome and all before it are done. next_task is called by one thread at a
// time. Workers run at most a few tasks ahead of the oldest undelivered one, so a long batch
// holds only a handful of outcomes at once. Tasks must not throw.
void run_in_order(const std::function<std::optional<Task>()>& next_task,
                  const std::function<void(const Outcome&)>& deliver, unsigned workers);

} // namespace kestravel::render
