// Our lines in the terminal's encoding: code page 437 bytes from the
// product's files decoded, UTF-8 from the system kept, controls made visible.
#include "platform/terminal_text.h"

#include <gtest/gtest.h>

namespace kt::platform {
namespace {

TEST(TerminalText, CodePage437AndUtf8MeetInOneLine) {
  struct Case {
    const char* name;
    std::string text;
    std::string codeset;
    std::string shown;
  };
  const Case cases[] = {
      {"cp437 under UTF-8", "Caf\x82 M\x81ller", "UTF-8", "Caf\xC3\xA9 M\xC3\xBCller"},
      {"UTF-8 kept", "/data/M\xC3\xBCller/KINGS.DAT", "UTF-8", "/data/M\xC3\xBCller/KINGS.DAT"},
      {"both in one line", "Converted Caf\xC3\xA9 (Caf\x82)", "UTF-8", "Converted Caf\xC3\xA9 (Caf\xC3\xA9)"},
      {"box drawing", "\xC9\xCD", "UTF-8", "\xE2\x95\x94\xE2\x95\x90"},
      {"a cut UTF-8 sequence", "ab\xC3", "UTF-8", "ab\xE2\x94\x9C"},
      {"an overlong form", "\xC0\xAF", "UTF-8", "\xE2\x94\x94\xC2\xBB"},
      {"controls shown", "a\x1B[2J\rb\x7F\nc\td", "UTF-8", "a\\x1B[2J\\x0Db\\x7F\nc\td"},
      {"C1 controls shown", "x\xC2\x9B" "y", "UTF-8", "x\\xC2\\x9By"},
      {"Latin-1 terminal", "Caf\x82 M\x81ller", "ISO-8859-1", "Caf\xE9 M\xFCller"},
      {"transliterated, or not at all", "\xE0\xC9", "ISO-8859-1", "a?"},
      {"an unknown set", "Caf\x82", "NO-SUCH-SET", "Caf?"},
  };
  for (const auto& c : cases) EXPECT_EQ(terminal_text(c.text, c.codeset), c.shown) << c.name;
}

TEST(TerminalText, Utf8FromCodePage437DecodesEveryHighByte) {
  EXPECT_EQ(utf8_from_cp437("Caf\x82 M\x81ller"), "Caf\xC3\xA9 M\xC3\xBCller");
  EXPECT_EQ(utf8_from_cp437("plain"), "plain");
  // A byte pair that happens to be valid UTF-8 is still code page 437.
  EXPECT_EQ(utf8_from_cp437("\xC3\xA9"), "\xE2\x94\x9C\xE2\x8C\x90");
}

}  // namespace
}  // namespace kt::platform
