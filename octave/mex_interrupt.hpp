#pragma once
// Ctrl-C during a long call. Octave's own flags are read between bands of rows and between
// frames; MATLAB's C MEX API has no documented way to see a pending interrupt, so a MATLAB build
// (without KESTRAVEL_OCTAVE) draws to the end.

namespace kestravel::mex {

// Thrown where a pending interrupt stops a draw; the gateway hands it to the interpreter.
struct Interrupted {};

// Whether the user has pressed Ctrl-C and the interpreter has not yet acted on it.
bool interrupt_pending();

// Lets the interpreter act on a pending interrupt as it does between two statements (Octave
// raises its own interrupt here, which does not return). Returns when there is none.
void handle_interrupt();

} // namespace kestravel::mex
