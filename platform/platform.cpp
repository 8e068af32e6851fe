// The machine as the run time sees it, put together.
#include "platform/platform.h"

#include <unistd.h>

#include "platform/signals.h"

namespace kt::platform {

std::unique_ptr<Platform> Platform::headless(const std::string& key_bytes) {
  auto p = std::make_unique<Platform>();
  p->renderer = std::make_unique<HeadlessRenderer>();
  p->keys = std::make_unique<ScriptedKeys>(key_bytes);
  p->clock = std::make_unique<Clock>();
  return p;
}

std::unique_ptr<Platform> Platform::terminal() {
  // Our handlers go in first, so that the drawing library leaves them alone.
  install_signal_handlers();
  auto p = std::make_unique<Platform>();
  // The renderer saves the terminal's modes before the keyboard changes them,
  // and (declared first) is destroyed after it, restoring them last. It
  // draws nothing when there is no terminal to draw on.
  p->renderer = make_terminal_renderer();
  p->keys = make_stdin_keys();
  p->clock = std::make_unique<Clock>();
  p->machine = MachineInfo::of_host();
  return p;
}

void Platform::release_terminal() {
  keys = std::make_unique<ScriptedKeys>();
  renderer = std::make_unique<HeadlessRenderer>();
}

void Platform::tone(int frequency_hz, int hundredths) {
  // A negative frequency is no tone: it switches the sound on or off.
  if (frequency_hz < 0) {
    sound_on = hundredths != 0;
    return;
  }
  // The duration counts in whole timer ticks (16 hundredths are 2 ticks).
  const long ticks = static_cast<long>(hundredths) * 10 / 55;
  const int wait = static_cast<int>((ticks * 6553600L + 1193180L / 2) / 1193180L);
  // Below 100 Hz the speaker stays silent but the time still passes.
  if (frequency_hz >= 100) {
    if (!sound_on) return;
    renderer->present(display, true);
    renderer->bell();
  }
  clock->sleep_hundredths(wait);
}

}  // namespace kt::platform
