/*
 * Shows halt text in a framed window: show splits it into lines, line_break scrolls each one in
 * and pauses, and close keeps the text area so that the next open continues below it.
 */
#include "runtime/screens/halt_window.h"

namespace kt::screens {

void HaltWindow::open() {
  auto& d = display();
  under_.save(d, frame);
  draw_framed_window(d, frame, attr);
  const int title_col = frame.left + (frame.right - frame.left + 1 - static_cast<int>(title.size())) / 2;
  write_at(d, title_row, title_col, title, attr);
  if (!text_.empty()) text_.restore(d);
  showing_ = true;
}

void HaltWindow::close() {
  // Must come before under_ is restored, which overwrites the text.
  text_.save(display(), text_area);
  under_.restore(display());
  showing_ = false;
}

void HaltWindow::pause_prompt(bool wait) {
  auto& d = display();
  const int col = (64 - static_cast<int>(prompt.size())) / 2 + 10;
  write_at(d, prompt_row, col, prompt, attr);
  if (wait) {
    keyboard_.wait_key();
    // Only a key that was waited for acknowledges the text; with pause off, final_prompt still has
    // to ask.
    unacknowledged_ = false;
  }
  write_at(d, prompt_row, text_area.left, std::string(static_cast<std::size_t>(text_area.right - text_area.left + 1), ' '),
           attr);
}

void HaltWindow::line_break(std::string& line) {
  auto& d = display();
  write_at(d, text_area.bottom, text_area.left, line, attr);
  line.clear();
  d.scroll_up(text_area.top - 1, text_area.left - 1, text_area.bottom - 1, text_area.right - 1, attr);
  if (++breaks_ == lines_per_pause) {
    breaks_ = 0;
    pause_prompt(pause);
  }
}

void HaltWindow::show(std::string_view text) {
  open();
  breaks_ = 0;
  const auto width = static_cast<std::size_t>(text_area.right - text_area.left + 1);
  std::string line;
  for (const char ch : text) {
    unacknowledged_ = true;
    if (ch == '\r') continue;
    if (ch == '\n') {
      line_break(line);
      continue;
    }
    // A full line breaks only when another character follows, so 59 characters and a newline make
    // one break, not two.
    if (line.size() == width) line_break(line);
    line.push_back(ch);
  }
  if (!line.empty()) line_break(line);
  close();
}

void HaltWindow::final_prompt() {
  if (!unacknowledged_ || showing_) return;
  open();
  pause_prompt(true);
  close();
}

}  // namespace kt::screens
