// How each code page 437 character is drawn on a terminal: as a Unicode
// character in a UTF-8 locale, else as ASCII or the terminal's line-drawing
// set, with a stand-in for what neither has.
#pragma once

#include <array>
#include <cstdint>

namespace kt::platform {

class TerminalGlyphs {
 public:
  // A character without Unicode: an ASCII character, or the letter of the
  // terminal's alternate character set (VT100 line drawing) when `acs`.
  struct Narrow {
    char ch;
    bool acs;
  };

  explicit TerminalGlyphs(bool utf8);
  wchar_t wide(std::uint8_t ch) const { return wide_[ch]; }
  Narrow narrow(std::uint8_t ch) const { return narrow_[ch]; }

 private:
  std::array<wchar_t, 256> wide_{};
  std::array<Narrow, 256> narrow_{};
};

}  // namespace kt::platform
