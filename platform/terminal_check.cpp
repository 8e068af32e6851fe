// The terminal's abilities, looked up in terminfo without starting the
// drawing library.
#include "platform/terminal_check.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/display.h"

#define NCURSES_NOMACROS 1
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace kt::platform {

std::string terminal_cursor_problem(int fd) {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return "TERM is not set, so the kind of terminal is not known";
  const std::string name = term;
  // setupterm makes its result the current terminal, so the earlier one is kept to be put back on
  // both ways out.
  TERMINAL* before = cur_term;
  int err = 0;
  // With an error pointer given, setupterm returns ERR instead of printing a message and exiting.
  if (::setupterm(term, fd, &err) != OK) {
    ::set_curterm(before);
    return "the terminal type TERM=" + name + " is not in the terminfo database";
  }
  const char* address = ::tigetstr("cup");
  // Decided before del_curterm, which frees the strings that address points into.
  const bool addressable = address != nullptr && address != reinterpret_cast<char*>(-1);
  TERMINAL* probed = ::set_curterm(before);
  ::del_curterm(probed);
  if (!addressable) return "the terminal TERM=" + name + " cannot place the cursor";
  return {};
}

std::string terminal_problem() {
  if (!::isatty(STDIN_FILENO)) return {};
  // With output sent to a file and keys from a terminal, descriptor 0 is checked instead.
  return terminal_cursor_problem(::isatty(STDOUT_FILENO) ? STDOUT_FILENO : STDIN_FILENO);
}

}  // namespace kt::platform
