#pragma once
// Ctrl-C during a long call. The work runs under run_stoppable (grating/stoppable.hpp) on a thread
// of its own and stops at its next row once the flag is set; this thread reads Octave's own
// interrupt flags every 20 ms. MATLAB's C MEX API has no documented way to see a pending
// interrupt (utIsInterruptPending is undeclared and lives in a library the MEX link does not
// name), so a MATLAB build (without KESTRAVEL_OCTAVE) runs the work to the end.

#include <atomic>
#include <functional>

namespace kestravel::mex {

// Thrown where a pending interrupt stops a call; the gateway hands it to the interpreter.
struct Interrupted {};

// Whether the user has pressed Ctrl-C and the interpreter has not yet acted on it.
bool interrupt_pending();

// Lets the interpreter act on a pending interrupt as it does between two statements (Octave
// raises its own interrupt here, which does not return). Returns when there is none.
void handle_interrupt();

// Runs work(stop) until it returns, stopping it once an interrupt is pending: then throws
// Interrupted, whatever the work ended with. Otherwise rethrows what the work threw.
void run_interruptibly(const std::function<void(const std::atomic<int>& stop)>& work);

} // namespace kestravel::mex
