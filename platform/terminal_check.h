// Whether a terminal can show the screens: terminfo must know it and it must
// be able to place the cursor.
#pragma once

#include <string>

namespace kt::platform {

// Empty when the terminal that TERM names, on `fd`, can place the cursor;
// otherwise why not (TERM unset, not in terminfo, no cursor addressing).
std::string terminal_cursor_problem(int fd);

}  // namespace kt::platform
