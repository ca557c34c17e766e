#pragma once
// Long work that a host's own signal handling can stop: the work runs on a thread of its own and
// checks a stop flag (the raster between rows, the writer between bands and while waiting for a
// pipe), while the calling thread asks the host every few tens of milliseconds whether to stop
// (Python: PyErr_CheckSignals with the GIL held; Octave: utIsInterruptPending). Hosts whose
// signals only run on the calling thread can thus interrupt work of any length.

#include <atomic>
#include <chrono>
#include <functional>

namespace kestravel {

// Runs work(stop) on another thread and, until it returns, calls should_stop() on this one every
// `interval`; once that gives true the flag is set (to SIGINT's number) and should_stop is not
// called again. Returns when the work has returned; rethrows what it threw (Stopped, when it saw
// the flag). Whether the host asked to stop is whether should_stop() gave true.
void run_stoppable(const std::function<void(const std::atomic<int>& stop)>& work,
                   const std::function<bool()>& should_stop,
                   std::chrono::milliseconds interval = std::chrono::milliseconds(20));

} // namespace kestravel
