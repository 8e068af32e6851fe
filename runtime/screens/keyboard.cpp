/*
 * Waits for keys in a poll loop: each round shows the display, polls Ctrl-Break, runs the idle
 * procedure and then gives the keyboard a short read. A long wait saves the cells and darkens the
 * display until a key or Ctrl-Break restores them. The idle procedure may wait for a key itself,
 * so a flag keeps it from nesting and a depth count finds the outermost wait.
 */
#include "runtime/screens/keyboard.h"

#include <algorithm>

#include "platform/signals.h"

namespace kt::screens {

void Keyboard::run_idle() {
  if (!idle_procedure || in_idle_) return;
  in_idle_ = true;
  try {
    idle_procedure();
  } catch (...) {
    // Left set, the flag would stop later idle runs and make each ASK halt.
    in_idle_ = false;
    throw;
  }
  in_idle_ = false;
}

void Keyboard::set_blanking_minutes(long minutes) {
  constexpr long ticks_per_minute = 1092;
  constexpr long most = 65520;
  // Five minutes give 5460 ticks; from 60 minutes on the limit of 65520 holds.
  blank_ticks = static_cast<std::uint32_t>(minutes <= 0 ? 0 : std::min(minutes * ticks_per_minute, most));
}

void Keyboard::blank() {
  auto& d = core_.platform().display;
  unblanked_.clear();
  for (int r = 0; r < platform::display_rows; ++r)
    for (int c = 0; c < platform::display_cols; ++c) unblanked_.push_back(d.at(r, c));
  cursor_was_ = d.cursor_visible();
  d.fill(0, 0, platform::display_rows - 1, platform::display_cols - 1, platform::Cell{' ', 0x00});
  d.set_cursor_visible(false);
  blanked_ = true;
}

void Keyboard::unblank() {
  if (!blanked_) return;
  auto& d = core_.platform().display;
  std::size_t k = 0;
  for (int r = 0; r < platform::display_rows; ++r)
    for (int c = 0; c < platform::display_cols; ++c) d.put(r, c, unblanked_[k++]);
  d.set_cursor_visible(cursor_was_);
  blanked_ = false;
}

KeyCode Keyboard::wait_key() {
  auto& platform = core_.platform();
  // The terminal reports modified keys while the outermost wait lasts.
  struct Waiting {
    platform::KeySource& keys;
    int& depth;
    Waiting(platform::KeySource& k, int& d) : keys(k), depth(d) {
      if (depth++ == 0) keys.begin_wait();
    }
    ~Waiting() {
      // Runs on an exception too, so the count stays balanced.
      if (--depth == 0) keys.end_wait();
    }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;
  } waiting{*platform.keys, wait_depth_};
  std::uint32_t start = platform.clock->ticks();
  std::uint64_t keys_seen = platform.keys_taken;
  for (;;) {
    if (platform.renderer) platform.renderer->present(platform.display, true);
    // Before the poll, so that whatever it shows is not overwritten when the saved cells come
    // back.
    if (platform::signal_flags().ctrl_break) unblank();
    core_.poll_break();
    run_idle();
    // A key taken meanwhile (at the stop prompt, say) starts the blanking
    // time again, as any key does.
    if (platform.keys_taken != keys_seen) {
      keys_seen = platform.keys_taken;
      start = platform.clock->ticks();
    }
    const auto word = platform.keys->read_key(poll_interval_ms);
    if (!word) {
      // The blanked_ test keeps a second blank from saving the dark cells over the real ones.
      if (blank_ticks && !blanked_ && platform.clock->ticks() - start >= blank_ticks) blank();
      continue;
    }
    ++platform.keys_taken;
    keys_seen = platform.keys_taken;
    start = platform.clock->ticks();
    // The key that lights the display is not swallowed; it goes on to be translated.
    unblank();
    // A terminal too small for the windows takes no key but Esc: nobody
    // answers a screen they cannot see.
    if (platform.renderer && platform.renderer->too_small() && *word != platform::bios::esc) continue;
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
