// The text we print for the user outside the screens (the end-of-run lines,
// the Cause and State lines, the halt message again on standard error), in
// the encoding of the user's locale. It mixes what the system says (ASCII,
// paths as the file system holds them, mostly UTF-8) with bytes from the
// product's files, which are code page 437 ("Caf\x82" is "Café").
#pragma once

#include <string>
#include <string_view>

namespace kt::platform {

// Code page 437 text as UTF-8: each byte from 0x80 up becomes its character;
// the rest stays as it is.
std::string utf8_from_cp437(std::string_view bytes);

// Text for the terminal under the character set `codeset` (as nl_langinfo
// names it): each valid UTF-8 sequence stands for its character, every other
// byte from 0x80 up for its code page 437 character; control characters but
// newline and tab are shown as \xNN, so nothing we print can command the
// terminal. Under UTF-8 the characters are written as UTF-8; under another
// character set as that set has them (transliterated where it can, "?" where
// it cannot).
std::string terminal_text(std::string_view text, std::string_view codeset);

// The same for the character set of the process's locale (LC_ALL, LC_CTYPE,
// LANG), whether or not the program has set its locale.
std::string terminal_text(std::string_view text);

}  // namespace kt::platform
