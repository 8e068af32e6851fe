// Signal flags. The handlers only set these; the run time's polls read them.
#pragma once

#include <csignal>

namespace kt::platform {

struct SignalFlags {
  volatile std::sig_atomic_t ctrl_break = 0;  // SIGINT
  volatile std::sig_atomic_t terminate = 0;   // SIGTERM
  volatile std::sig_atomic_t hangup = 0;      // SIGHUP
  volatile std::sig_atomic_t resumed = 0;     // SIGCONT
  volatile std::sig_atomic_t resized = 0;     // SIGWINCH
  // How often SIGCONT and SIGWINCH came, so that the renderer and the keyboard
  // can each notice them without taking the flag from the other.
  volatile std::sig_atomic_t resume_count = 0;
  volatile std::sig_atomic_t resize_count = 0;
  // How often the process gave the terminal back and stopped (SIGTSTP).
  volatile std::sig_atomic_t suspend_count = 0;
  // The self-pipe every handler writes a byte to, so that a wait for a key
  // that starts just after a signal still wakes up (-1 until installed).
  volatile std::sig_atomic_t wake_read_fd = -1;
  volatile std::sig_atomic_t wake_write_fd = -1;
  volatile std::sig_atomic_t installed = 0;
};

// The process's flags (the one piece of mutable global state).
SignalFlags& signal_flags();

// Install the handlers (SIGINT, SIGTERM, SIGHUP, SIGCONT, SIGWINCH; SIGTSTP
// suspends through the suspend hooks unless it was ignored at start; SIGPIPE
// and SIGXFSZ ignored; fatal signals restore the terminal and re-raise). A
// second call does nothing.
void install_signal_handlers();

// Registers what a fatal signal must undo before the process dies (terminal
// modes). Only async-signal-safe work may be done there. Up to four
// cleanups are kept; the one registered last runs first. They also run at
// exit(), so a cleanup must do nothing once its work has been undone.
void set_fatal_signal_cleanup(void (*cleanup)());
void remove_fatal_signal_cleanup(void (*cleanup)());

// Suspending (SIGTSTP, Ctrl+Z from the terminal): `give_back` puts the
// terminal as the shell wants it (modes, screen, key reporting) before the
// process stops; `take_again` runs once it has been continued, before the
// run goes on. Both run inside the signal handler, so only async-signal-safe
// work may be done there. give_back runs newest first, take_again oldest
// first. Either may be null. Up to four pairs are kept.
void set_suspend_hooks(void (*give_back)(), void (*take_again)());
void remove_suspend_hooks(void (*give_back)(), void (*take_again)());

// Empties the self-pipe (after a wait that it woke).
void drain_signal_wakeups();

}  // namespace kt::platform
