#include "platform/terminal_glyphs.h"

#include <cwchar>

#include "platform/display.h"

namespace kt::platform {

namespace {

// Code page 437 characters the VT100 line-drawing set can show; double lines
// become single ones.
struct LineDrawing {
  const char* codes;
  char acs;
};

constexpr LineDrawing line_drawing[] = {
    {"\xB3\xBA", 'x'},             {"\xC4\xCD", 'q'},            {"\xDA\xD5\xD6\xC9", 'l'},
    {"\xBF\xB8\xB7\xBB", 'k'},     {"\xC0\xD4\xD3\xC8", 'm'},    {"\xD9\xBE\xBD\xBC", 'j'},
    {"\xC3\xC6\xC7\xCC", 't'},     {"\xB4\xB5\xB6\xB9", 'u'},    {"\xC2\xD1\xD2\xCB", 'w'},
    {"\xC1\xCF\xD0\xCA", 'v'},     {"\xC5\xD8\xD7\xCE", 'n'},    {"\xB0\xB1\xB2", 'a'},
    {"\xDB\xDC\xDD\xDE\xDF", '0'}, {"\x07\xF9\xFA\xFE", '~'},    {"\xF8", 'f'},
    {"\xF1", 'g'},                 {"\xF3", 'y'},                {"\xF2", 'z'},
    {"\xE3", '{'},                 {"\x9C", '}'},                {"\x18\x1E", '-'},
    {"\x19\x1F", '.'},             {"\x1A\x10", '+'},            {"\x1B\x11", ','},
    {"\x04", '`'},
};

}  // namespace

TerminalGlyphs::TerminalGlyphs(bool utf8) {
  for (int ch = 0; ch < 256; ++ch) {
    bool ascii = ch >= 0x20 && ch < 0x7F;
    narrow_[ch] = Narrow{ascii ? static_cast<char>(ch) : ch == 0 ? ' ' : '?', false};
  }
  for (const LineDrawing& l : line_drawing) {
    for (const char* p = l.codes; *p; ++p) narrow_[static_cast<std::uint8_t>(*p)] = Narrow{l.acs, true};
  }
  for (int ch = 0; ch < 256; ++ch) {
    auto wc = static_cast<wchar_t>(cp437_to_unicode(static_cast<std::uint8_t>(ch)));
    // A glyph the terminal would draw wider or narrower than one cell would
    // shift the rest of the row.
    if (utf8 && ::wcwidth(wc) != 1) {
      const Narrow& n = narrow_[ch];
      wc = n.acs ? L'?' : static_cast<wchar_t>(n.ch);
    }
    wide_[ch] = wc;
  }
}

}  // namespace kt::platform
