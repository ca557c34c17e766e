#pragma once
// The temporary files being written, known process-wide, so that a signal that ends the process
// can remove them first (a handler may only take async-signal-safe steps: it reads this table and
// unlinks).

#include <string>

namespace kestravel {

class TemporaryFile;

// Notes `path` as a temporary file to remove if the process is ended by a signal; the returned
// entry is forgotten by forget_temporary(). Never fails (an entry is found or made).
TemporaryFile* note_temporary(const std::string& path);
void forget_temporary(TemporaryFile* entry);

// Unlinks every noted temporary file. Async-signal-safe.
void remove_temporaries() noexcept;

// For each signal that ends a process by default (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1,
// SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR) whose action is still
// the default: a handler that removes the temporaries, then ends the process by the same signal.
// Signals the program handles or ignores are left as they are. Idempotent.
void remove_temporaries_on_fatal_signals();

// A handler for a program's own signal handling: removes the temporaries and ends the process by
// `signal` with its default action. Async-signal-safe.
[[noreturn]] void remove_temporaries_and_die(int signal) noexcept;

} // namespace kestravel
