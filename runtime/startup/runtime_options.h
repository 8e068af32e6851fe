// The run-time options: what the command-line slots and the environment
// variables VRDVID and NOLOCKS ask of the run time.
#pragma once

#include <cstdint>

#include "runtime/startup/command_line.h"
#include "runtime/startup/environment.h"

namespace kt::startup {

struct RunTimeOptions {
  // V: minutes of waiting for a key after which the display is blanked; 0 off.
  long blank_minutes = 0;
  // B: the speaker (the warning beep and SOUND).
  bool sound = true;
  // E: the enhanced keyboard services.
  bool enhanced_keyboard = false;
  // L (and NOLOCKS): Num Lock saved and restored around keyboard operations.
  bool lock_handling = true;
  // S: the wait for a key at the halt window's "Press any key to continue".
  bool halt_pause = true;
  // M: a failing mathematical function ends the program with error 26.
  bool stop_on_math_errors = false;
  // C: Ctrl-Break is ignored (the stop prompt returns at once).
  bool no_break_stop = false;
  // F (and VRDVID): no wait for the display's retrace before screen writes.
  bool fast_display = false;
};

// Reads the options from the slots: each but V looks at the first character
// of its slot only (a blank when a switch named it); an empty slot keeps the
// default.
RunTimeOptions read_run_time_options(const CommandLine& cl, const Environment& env);

}  // namespace kt::startup
