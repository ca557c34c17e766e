#include "mex_interrupt.hpp"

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

} // namespace kestravel::mex
