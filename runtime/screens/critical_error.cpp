/*
 * Puts a file error to the user in one modal exchange. ask saves the covered cells and the cursor,
 * has draw paint the window and read_answer loop until a key is accepted, then puts the display
 * back before it returns the answer or ends the program. The same two text builders feed the
 * window and the closing message of abort. Nothing is kept from one call to the next.
 */
#include "runtime/screens/critical_error.h"

#include <cstring>

#include "platform/signals.h"
#include "runtime/screens/key_codes.h"

namespace kt::screens {

namespace {

using platform::CriticalAnswer;
using platform::CriticalError;
namespace type = platform::critical_type;

// Indices for answer_letter, which gives the letter a typed key is compared with.
constexpr int answer_abort = 0, answer_retry = 1, answer_ignore = 2, answer_fail = 3;

// The warning beep of a refused key: 150 Hz for two timer ticks.
constexpr int beep_hz = 150;
// Two ticks at about 18.2 a second last 0.11 second.
constexpr int beep_hundredths = 11;

}  // namespace

std::string CriticalErrorPrompt::first_line(const CriticalError& e) const {
  const auto& n = core_.national();
  // Drives count from 0, so drive 2 reads C.
  return n.critical_text(CriticalText::error_on_disk) + static_cast<char>('A' + e.drive) + ":" +
         n.critical_text(CriticalText::during) + n.critical_text(e.write ? CriticalText::write : CriticalText::read);
}

std::string CriticalErrorPrompt::message(const CriticalError& e) const {
  const auto& n = core_.national();
  switch (e.type) {
    case type::write_protected: return n.critical_text(CriticalText::write_protected);
    case type::not_ready: return n.critical_text(CriticalText::not_ready);
    case 4: return n.critical_text(CriticalText::crc_error);
    case 8: return n.critical_text(CriticalText::sector_not_found);
    case 9: return n.critical_text(CriticalText::out_of_paper);
    default: return n.critical_text(CriticalText::general_failure);
  }
}

void CriticalErrorPrompt::write_answer(int row, CriticalText text) {
  auto& d = core_.platform().display;
  const std::string t = core_.national().critical_text(text);
  write_at(d, row, answer_col, t, attr);
  // The letter inside the parentheses stands out.
  const auto open = t.find('(');
  // With the parenthesis at index 0 the letter is rewritten at column 31; a text without one, or
  // ending in it, keeps the plain attribute.
  if (open != std::string::npos && open + 1 < t.size())
    write_at(d, row, answer_col + static_cast<int>(open) + 1, t.substr(open + 1, 1), letter_attr);
}

void CriticalErrorPrompt::draw(const CriticalError& e) {
  auto& d = core_.platform().display;
  draw_framed_window(d, frame, attr);
  // The shadow: the cells right of and below the window, darkened.
  for (int row = frame.top + 1; row <= frame.bottom + 1; ++row) {
    // Display cells count from 0 but the frame from 1, so index 65 is column 66, just outside the
    // right edge. The character stays and only the attribute changes.
    const auto& c = d.at(row - 1, frame.right);
    d.put_char(row - 1, frame.right, c.ch, shadow_attr);
  }
  for (int col = frame.left + 1; col <= frame.right + 1; ++col) {
    const auto& c = d.at(frame.bottom, col - 1);
    d.put_char(frame.bottom, col - 1, c.ch, shadow_attr);
  }
  write_at(d, first_row, text_col, first_line(e), attr);
  write_at(d, message_row, text_col, message(e), attr);
  write_at(d, action_row, text_col, core_.national().critical_text(CriticalText::action), attr);
  write_answer(action_row, CriticalText::retry_answer);
  write_answer(action_row + 1, CriticalText::abort_answer);
  // This must agree with read_answer, which accepts these two letters under the same condition.
  if (!e.disk) {
    write_answer(action_row + 2, CriticalText::fail_answer);
    write_answer(action_row + 3, CriticalText::ignore_answer);
  }
  d.set_cursor(action_row - 1, cursor_col - 1);
  d.set_cursor_visible(true);
}

CriticalAnswer CriticalErrorPrompt::read_answer(bool character_device) {
  auto& p = core_.platform();
  const auto& n = core_.national();
  for (;;) {
    core_.present(true);
    // Inside a request of the file services: no Ctrl-Break poll, no idle
    // procedure, only the keyboard itself. A SIGTERM still ends the program.
    if (platform::signal_flags().terminate) core_.poll_break();
    const auto word = p.keys->read_key(100);
    if (!word) continue;
    // Keyboard::wait_key watches this count, so a key answered here during its idle procedure
    // restarts its blanking time.
    ++p.keys_taken;
    if (p.keys->ended()) return CriticalAnswer::abort;
    const KeyCode code = translate_key(*word, p.keys->shift_flags());
    if (code == 0) continue;
    const auto c = n.to_upper(static_cast<std::uint8_t>(code & 0xFF));
    // Codes from 256 up are special keys whose low byte can look like a letter: Alt+A is 1024 + 65
    // = 1089, low byte 65. Without this test it could pass for an answer; instead it gets the
    // beep.
    if (code < 256) {
      if (c == n.answer_letter(answer_abort)) return CriticalAnswer::abort;
      if (c == n.answer_letter(answer_retry)) return CriticalAnswer::retry;
      if (c == n.answer_letter(answer_ignore) || c == n.answer_letter(answer_fail)) {
        if (character_device) return c == n.answer_letter(answer_fail) ? CriticalAnswer::fail : CriticalAnswer::ignore;
        continue;  // not offered for a disk: ignored without a beep
      }
    }
    p.tone(beep_hz, beep_hundredths);
  }
}

void CriticalErrorPrompt::abort(const CriticalError& e) {
  std::string m = first_line(e) + "\r\n" + message(e) + "\r\n";
  m += std::string(error_message(err::critical_error_abort)) + "\r\n";
  // Without a path the reason stands alone, with no stray colon.
  std::string cause = e.path.empty() ? std::string() : e.path + ": ";
  cause += std::strerror(e.err_no);
  m += "The system said: " + cause + ".\r\n";
  m += "The program stopped before it was done: see \"if a conversion was stopped\" in README\r\n"
       "before running it again.\r\n";
  core_.end_program(err::critical_error_abort, err::critical_error_abort, m);
}

CriticalAnswer CriticalErrorPrompt::ask(const CriticalError& e) {
  auto& d = core_.platform().display;
  SavedArea under;
  under.save(d, saved);
  // Read before draw, which moves the cursor and makes it visible.
  const bool cursor_was = d.cursor_visible();
  const int cursor_row = d.cursor_row();
  const int cursor_col_was = d.cursor_col();
  draw(e);
  const CriticalAnswer a = read_answer(!e.disk);
  const int letter = a == CriticalAnswer::abort ? answer_abort
                     : a == CriticalAnswer::retry ? answer_retry
                     : a == CriticalAnswer::ignore ? answer_ignore
                                                   : answer_fail;
  write_at(d, action_row, cursor_col, std::string(1, static_cast<char>(core_.national().answer_letter(letter))), attr);
  under.restore(d);
  d.set_cursor(cursor_row, cursor_col_was);
  d.set_cursor_visible(cursor_was);
  core_.present(true);
  // Comes last, so the covered screen and the cursor are back before the program ends.
  if (a == CriticalAnswer::abort) abort(e);
  return a;
}

}  // namespace kt::screens
