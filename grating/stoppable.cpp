/*
 * Runs work on a second thread while the calling thread polls the host, and joins the worker
 * before returning or rethrowing.
 */
#include "grating/stoppable.hpp"

#include <condition_variable>
#include <csignal>
#include <exception>
#include <mutex>
#include <thread>

namespace kestravel {

void run_stoppable(const std::function<void(const std::atomic<int>& stop)>& work,
                   const std::function<bool()>& should_stop, std::chrono::milliseconds interval) {
    std::atomic<int> stop{0};
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work(stop);
        } catch (...) {
            // An exception leaving a thread's function would end the process, so it is carried
            // over and rethrown after the join.
            failure = std::current_exception();
        }
        const std::lock_guard lock(mutex);
        done = true;
        finished.notify_all();
    });
    bool asked = false;
    std::unique_lock lock(mutex);
    while (!finished.wait_for(lock, interval, [&] { return done; })) {
        if (asked) continue;
        // The host is asked without the lock, so a slow answer does not keep the worker from
        // reporting that it is done.
        lock.unlock();
        try {
            asked = should_stop();
        } catch (...) {
            asked = true; // a host that fails to answer is taken to want the stop
        }
        if (asked) stop.store(SIGINT);
        lock.lock();
    }
    lock.unlock();
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

} // namespace kestravel
