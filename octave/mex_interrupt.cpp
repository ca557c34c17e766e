/*
 * Turns Octave's interrupt flags into an Interrupted exception during long work, and leaves the
 * interpreter's own reaction to a separate, later call.
 */
#include "mex_interrupt.hpp"

#include "grating/stoppable.hpp"

#include <exception>

#ifdef KESTRAVEL_OCTAVE
#include <quit.h> // Octave's interrupt flags, set by its signal handling
#endif

namespace kestravel::mex {

bool interrupt_pending() {
#ifdef KESTRAVEL_OCTAVE
    return octave_signal_caught != 0 || octave_interrupt_state > 0;
#else
    return false;
#endif
}

void handle_interrupt() {
#ifdef KESTRAVEL_OCTAVE
    octave_quit();
#endif
}

void run_interruptibly(const std::function<void(const std::atomic<int>& stop)>& work) {
    if (interrupt_pending()) throw Interrupted{};
    bool interrupted = false;
    try {
        // The assignment keeps the last poll's answer, which afterwards tells a stopped run from a
        // failed one.
        run_stoppable(work, [&] { return interrupted = interrupt_pending(); });
    } catch (...) {
        if (!interrupted) throw;
    }
    if (interrupted) throw Interrupted{};
}

} // namespace kestravel::mex
