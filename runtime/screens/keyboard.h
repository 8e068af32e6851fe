// The wait for a key, ASK and LAST_KEY.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "runtime/core/core.h"
#include "runtime/screens/key_codes.h"

namespace kt::screens {

class Keyboard {
 public:
  explicit Keyboard(Core& core) : core_(core) {}

  // Waits for a key: shows the display, runs the Ctrl-Break poll and the idle
  // procedure while no key is there, translates the key word and ignores
  // keys whose code is 0. The key becomes the last key.
  KeyCode wait_key();

  // ASK: waits for one key; code 62 (halting) inside the idle procedure.
  KeyCode ASK();
  // LAST_KEY: the code of the last key read.
  std::int32_t LAST_KEY() const { return last_key_; }
  KeyCode last_key() const { return last_key_; }

  // Halts with code 62 when called from the idle procedure (ASK, ACCEPT).
  void check_not_idle();
  bool in_idle() const { return in_idle_; }

  // A procedure run while the keyboard waits (none by default).
  std::function<void()> idle_procedure;

  // Screen blanking (option V): after this many timer ticks of waiting the
  // display goes dark until the next key or Ctrl-Break; 0 is off.
  void set_blanking_minutes(long minutes);
  std::uint32_t blank_ticks = 0;

  // How long one read waits before the polls run again.
  static constexpr int poll_interval_ms = 100;

 private:
  void run_idle();
  void blank();
  void unblank();
  Core& core_;
  KeyCode last_key_ = 0;
  bool in_idle_ = false;
  int wait_depth_ = 0;
  bool blanked_ = false;
  std::vector<platform::Cell> unblanked_;
  bool cursor_was_ = false;
};

}  // namespace kt::screens
