// The machine as the run time sees it.
#pragma once

#include <memory>

#include "platform/display.h"
#include "platform/dos_files.h"
#include "platform/keyboard.h"
#include "platform/machine.h"

namespace kt::platform {

struct Platform {
  DosFiles files;
  Display display;
  std::unique_ptr<Renderer> renderer;
  std::unique_ptr<KeySource> keys;
  std::unique_ptr<Clock> clock;
  MachineInfo machine;
  bool sound_on = true;
  // Keys the run has taken, in any wait or prompt: a wait for a key counts
  // its blanking time (option V) from the last of them.
  std::uint64_t keys_taken = 0;

  // Headless: no drawing, keys from the given bytes (end of input is Esc),
  // the real clock unless one is given.
  static std::unique_ptr<Platform> headless(const std::string& key_bytes = {});
  // The real terminal (or nothing drawn when standard output is not a
  // terminal), keys from standard input.
  static std::unique_ptr<Platform> terminal();

  // Give the terminal back for good (before a message is printed on the
  // shell's screen): the keyboard's modes first, then the renderer's screen
  // and modes; afterwards nothing is drawn and every key read is Esc.
  void release_terminal();

  // The speaker: from 100 Hz up, ring the bell when sound is on (showing the
  // display first) and wait the duration in whole timer ticks; when sound is
  // off return at once. Below 100 Hz only wait. A negative frequency switches
  // sound on (duration nonzero) or off (0) and does not wait.
  void tone(int frequency_hz, int hundredths);
};

}  // namespace kt::platform
