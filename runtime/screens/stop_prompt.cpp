/*
 * Puts a framed question over the display, waits for a key, and either goes on with the display as
 * it was or ends the program. The covered cells are saved before the frame is drawn and put back
 * on both ways out of the key loop. showing_ stays set during that loop, so a call of show() made
 * from inside wait_key() ends the program.
 */
#include "runtime/screens/stop_prompt.h"

#include <string>

namespace kt::screens {

namespace {
// At most the text width, left-justified, without trailing blanks or control
// characters.
std::string prompt_text(std::string_view text) {
  // The cut comes before the trimming, so leading blanks use up part of the 46 characters.
  text = text.substr(0, static_cast<std::size_t>(StopPrompt::text_width));
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return std::string(text);
}
}  // namespace

void StopPrompt::stop() {
  core_.end_program(err::user_aborted, err::user_aborted, std::string(error_message(err::user_aborted)));
}

void StopPrompt::show(std::string_view text) {
  // A Ctrl-Break while the prompt is up stops at once.
  if (showing_) stop();
  if (disabled) return;
  auto& d = core_.platform().display;
  SavedArea under;
  under.save(d, frame);
  const bool cursor_was = d.cursor_visible();
  const int cursor_row = d.cursor_row();
  const int cursor_col = d.cursor_col();
  draw_framed_window(d, frame, attr);
  const std::string title = "Program Stop  " + std::string(core_.info().version_text);
  write_at(d, title_row, frame.left + (frame.right - frame.left + 1 - static_cast<int>(title.size())) / 2, title, attr);
  const std::string shown = prompt_text(text);
  write_at(d, text_row, centred(shown.size()), shown, attr);
  write_at(d, question_row, centred(question.size()), question, attr);
  // The cursor position counts from 0. The 44-character question starts at column 19, so 62 is the
  // cell just after its last character.
  d.set_cursor(question_row - 1, centred(question.size()) + static_cast<int>(question.size()) - 1);
  d.set_cursor_visible(true);

  // The destructor clears the flag however the scope is left, an exception included; a flag left
  // set would make the next prompt stop the program.
  struct Showing {
    bool& flag;
    ~Showing() { flag = false; }
  } guard{showing_};
  showing_ = true;
  for (;;) {
    const KeyCode k = keyboard_.wait_key();
    if (k == key::esc || k == key::ctrl_esc || k == key::ctrl_base + 'Q') {
      under.restore(d);
      stop();
    }
    if (k == key::enter || k == key::ctrl_enter) break;
  }
  under.restore(d);
  d.set_cursor(cursor_row, cursor_col);
  d.set_cursor_visible(cursor_was);
}

}  // namespace kt::screens
