#include "runtime/screens/keyboard.h"

namespace kt::screens {

void Keyboard::run_idle() {
  if (!idle_procedure || in_idle_) return;
  in_idle_ = true;
  try {
    idle_procedure();
  } catch (...) {
    in_idle_ = false;
    throw;
  }
  in_idle_ = false;
}

KeyCode Keyboard::wait_key() {
  auto& platform = core_.platform();
  for (;;) {
    if (platform.renderer) platform.renderer->present(platform.display, true);
    core_.poll_break();
    run_idle();
    const auto word = platform.keys->read_key(poll_interval_ms);
    if (!word) continue;
    const KeyCode code = translate_key(*word, platform.keys->shift_flags());
    if (code == 0) continue;
    last_key_ = code;
    return code;
  }
}

void Keyboard::check_not_idle() {
  if (in_idle_) core_.halt("", err::ask_in_idle);
}

KeyCode Keyboard::ASK() {
  check_not_idle();
  return wait_key();
}

}  // namespace kt::screens
