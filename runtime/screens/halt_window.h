// The halt window: the error halt's message shown line by line in a framed
// window, pausing every eight lines, its text kept for the next halt and for
// the last prompt of the exit path.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/core.h"
#include "runtime/screens/keyboard.h"
#include "runtime/screens/text_window.h"

namespace kt::screens {

class HaltWindow {
 public:
  HaltWindow(Core& core, Keyboard& keyboard) : core_(core), keyboard_(keyboard) {}

  static constexpr Rect frame{8, 10, 19, 72};
  static constexpr Rect text_area{10, 12, 17, 70};
  static constexpr int title_row = 9;
  static constexpr int prompt_row = 18;
  static constexpr int lines_per_pause = 8;
  static constexpr std::uint8_t attr = 0x07;
  static constexpr std::string_view title = "Program Halt";
  static constexpr std::string_view prompt = "Press any key to continue";

  // Shows halt text (the core's show_halt hook).
  void show(std::string_view text);
  // The exit path's last prompt: shows the window again and waits for a key
  // while halt text is unacknowledged.
  void final_prompt();
  bool unacknowledged() const { return unacknowledged_; }

  // Option S off: no wait at the prompts.
  bool pause = true;

 private:
  void open();
  void close();
  void line_break(std::string& line);
  void pause_prompt(bool wait);
  platform::Display& display() { return core_.platform().display; }

  Core& core_;
  Keyboard& keyboard_;
  SavedArea under_;
  SavedArea text_;  // the text area as the last halt left it
  bool showing_ = false;
  bool unacknowledged_ = false;
  int breaks_ = 0;
};

}  // namespace kt::screens
