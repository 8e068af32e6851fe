// The stop prompt that Ctrl-Break brings up: Enter goes on, Esc (or a second
// Ctrl-Break) stops the program.
#pragma once

#include <string_view>

#include "runtime/core/core.h"
#include "runtime/screens/keyboard.h"
#include "runtime/screens/text_window.h"

namespace kt::screens {

class StopPrompt {
 public:
  StopPrompt(Core& core, Keyboard& keyboard) : core_(core), keyboard_(keyboard) {}

  static constexpr Rect frame{10, 16, 16, 65};
  static constexpr int title_row = 11;
  static constexpr int text_row = 13;
  static constexpr int question_row = 15;
  static constexpr int text_left = 18;
  static constexpr int text_width = 46;
  static constexpr std::uint8_t attr = 0x07;
  static constexpr std::string_view question = "Press Esc to quit program, Enter to continue";

  // Shows the prompt (the core's stop_prompt hook) and returns when the user
  // goes on. A stop ends the program with exit code 70.
  void show(std::string_view text);

  // Option C: Ctrl-Break is ignored.
  bool disabled = false;

  // The column a text of this length starts at, centred in the text width.
  static int centred(std::size_t length) { return text_left + (text_width - static_cast<int>(length) + 1) / 2; }

 private:
  [[noreturn]] void stop();
  Core& core_;
  Keyboard& keyboard_;
  bool showing_ = false;
};

}  // namespace kt::screens
