// The critical-error prompt: a failure of the file services that a person can
// put right (a write-protected disk, a device not ready, a general failure)
// is shown in a window with the answers the failure allows; Retry repeats the
// request, Abort ends the program with exit code 71. Keys from a pipe that
// has ended answer Abort.
#pragma once

#include <string>

#include "platform/critical_error.h"
#include "runtime/core/core.h"
#include "runtime/screens/text_window.h"

namespace kt::screens {

class CriticalErrorPrompt {
 public:
  explicit CriticalErrorPrompt(Core& core) : core_(core) {}

  static constexpr Rect frame{7, 12, 15, 65};
  static constexpr Rect saved{7, 12, 16, 66};  // with the shadow
  static constexpr int first_row = 9;
  static constexpr int message_row = 10;
  static constexpr int action_row = 11;
  static constexpr int text_col = 14;
  static constexpr int answer_col = 30;
  static constexpr int cursor_col = 21;
  static constexpr std::uint8_t attr = 0x07;
  static constexpr std::uint8_t letter_attr = 0x0F;
  static constexpr std::uint8_t shadow_attr = 0x08;

  // The handler the file services ask (DosFiles::set_critical_error_handler).
  // Returns retry, ignore or fail; abort ends the program and never returns.
  platform::CriticalAnswer ask(const platform::CriticalError& e);

  // The first line and the message the window shows for an error.
  std::string first_line(const platform::CriticalError& e) const;
  std::string message(const platform::CriticalError& e) const;

 private:
  platform::CriticalAnswer read_answer(bool character_device);
  [[noreturn]] void abort(const platform::CriticalError& e);
  void draw(const platform::CriticalError& e);
  void write_answer(int row, CriticalText text);
  Core& core_;
};

}  // namespace kt::screens
