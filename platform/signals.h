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
};

// The process's flags (the one piece of mutable global state).
SignalFlags& signal_flags();

// Install the handlers (SIGINT, SIGTERM, SIGHUP, SIGCONT, SIGWINCH; SIGPIPE
// ignored; fatal signals restore the terminal and re-raise).
void install_signal_handlers();

// Registers what a fatal signal must undo before the process dies (terminal
// modes). Only async-signal-safe work may be done there.
void set_fatal_signal_cleanup(void (*cleanup)());

}  // namespace kt::platform
