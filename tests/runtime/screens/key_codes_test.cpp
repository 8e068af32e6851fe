/*
 * Checks how BIOS key words and shift states become the key codes that programs see. One table of
 * cases feeds words straight to translate_key, and further tests check the order of the lookup
 * table itself and sweep the special and printable keys for clashes. The last tests start from
 * terminal bytes instead, so they pass through the decoder and the keyboard wait before the same
 * translation. Code 0 stands for a key that has no code of its own throughout.
 */
#include "runtime/screens/key_codes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/key_map.h"
#include "rig.h"

namespace kt::screens {
namespace {

namespace sf = platform::bios::shift;

// One direct call of translate_key: the word and shift state that go in, and the code that must
// come out.
struct WordCase {
  const char* name;
  // The high byte is the scan code and the low byte the character, so 0x1E61 is scan code 0x1E
  // with 'a' (0x61).
  platform::KeyWord word;
  // Needed beside the word because some words are the same with and without a modifier: 0x3920 is
  // Space, Shift+Space or Ctrl+Space depending on this value alone.
  std::uint8_t shifts;
  KeyCode code;
};

// Neither half of the word is enough alone. Backspace (0x0E08) and Ctrl+H (0x2308) share the
// character 0x08 and differ in scan code, while Home (0x4700) and the keypad 7 (0x4737) share a
// scan code and differ in character. Rows with plain numbers pin the values themselves: 593 is
// ctrl_base + 'Q', so ctrl_base must stay 512. A word outside the table falls back to its low
// byte, except that 0xE0 there marks a grey key and gives 0.
const WordCase word_cases[] = {
    {"printable letter", 0x1E61, 0, 'a'},
    {"printable capital", 0x1E41, sf::left_shift, 'A'},
    {"printable sign", 0x0C2D, 0, '-'},
    {"code page 437 character", 0x0082, 0, 0x82},
    {"Esc", 0x011B, 0, key::esc},
    {"Enter", 0x1C0D, 0, key::enter},
    {"keypad Enter", 0xE00D, 0, key::enter},
    {"Backspace", 0x0E08, 0, key::backspace},
    {"Tab", 0x0F09, 0, key::tab},
    {"keypad star", 0x372A, 0, key::pad_star},
    {"Home", 0x4700, 0, key::home},
    {"grey Home", 0x47E0, 0, key::home},
    {"Up", 0x4800, 0, key::up},
    {"grey Up", 0x48E0, 0, key::up},
    {"PgUp", 0x49E0, 0, key::pgup},
    {"keypad minus", 0x4A2D, 0, key::pad_minus},
    {"Left", 0x4BE0, 0, key::left},
    {"Right", 0x4D00, 0, key::right},
    {"keypad plus", 0x4E2B, 0, key::pad_plus},
    {"End", 0x4FE0, 0, key::end},
    {"Down", 0x50E0, 0, key::down},
    {"PgDn", 0x5100, 0, key::pgdn},
    {"Ins", 0x52E0, 0, key::ins},
    {"Del", 0x53E0, 0, key::del},
    {"keypad digit with Num Lock", 0x4737, 0, '7'},
    {"Shift+Esc", 0x011B, sf::right_shift, key::shift_esc},
    {"Shift+Enter", 0x1C0D, sf::left_shift, key::shift_enter},
    {"Shift+Backspace", 0x0E08, sf::left_shift, key::shift_backspace},
    {"Shift+Tab", 0x0F00, sf::left_shift, key::shift_tab},
    {"Shift+keypad minus", 0x4A2D, sf::left_shift, key::shift_pad_minus},
    {"Shift+keypad plus", 0x4E2B, sf::right_shift, key::shift_pad_plus},
    {"Shift+Up stays Up", 0x48E0, sf::left_shift, key::up},
    {"Ctrl+Esc", 0x011B, sf::ctrl, key::ctrl_esc},
    {"Ctrl+Enter", 0x1C0A, sf::ctrl, key::ctrl_enter},
    {"Ctrl+keypad Enter", 0xE00A, sf::ctrl, key::ctrl_enter},
    {"Ctrl+Backspace", 0x0E7F, sf::ctrl, key::ctrl_backspace},
    {"Ctrl+PrtSc", 0x7200, sf::ctrl, key::ctrl_prtsc},
    {"Ctrl+Home", 0x77E0, sf::ctrl, key::ctrl_home},
    {"Ctrl+PgUp", 0x8400, sf::ctrl, key::ctrl_pgup},
    {"Ctrl+Left", 0x73E0, sf::ctrl, key::ctrl_left},
    {"Ctrl+Right", 0x7400, sf::ctrl, key::ctrl_right},
    {"Ctrl+End", 0x75E0, sf::ctrl, key::ctrl_end},
    {"Ctrl+PgDn", 0x76E0, sf::ctrl, key::ctrl_pgdn},
    {"Shift+Space", 0x3920, sf::left_shift, key::shift_space},
    {"Ctrl+Space", 0x3920, sf::ctrl, key::ctrl_space},
    {"Space", 0x3920, 0, ' '},
    {"Ctrl+A", 0x1E01, sf::ctrl, key::ctrl_base + 'A'},
    {"Ctrl+Q", 0x1011, sf::ctrl, 593},
    {"Ctrl+H is not Backspace", 0x2308, sf::ctrl, key::ctrl_base + 'H'},
    {"Ctrl+Z", 0x2C1A, sf::ctrl, key::ctrl_base + 'Z'},
    {"Ctrl+[", 0x1A1B, sf::ctrl, key::ctrl_base + '['},
    {"Ctrl+minus", 0x0C1F, sf::ctrl, key::ctrl_base + '-'},
    {"Ctrl+2", 0x0300, sf::ctrl, key::ctrl_base + '2'},
    {"Ctrl+6", 0x071E, sf::ctrl, key::ctrl_base + '6'},
    {"Alt+Y", 0x1500, sf::alt, key::alt_base + 'Y'},
    {"Alt+M", 0x3200, sf::alt, key::alt_base + 'M'},
    {"Alt+1", 0x7800, sf::alt, key::alt_base + '1'},
    {"Alt+0", 0x8100, sf::alt, key::alt_base + '0'},
    {"Alt+minus", 0x8200, sf::alt, key::alt_base + '-'},
    {"Alt+equals", 0x8300, sf::alt, key::alt_base + '='},
    {"F1", 0x3B00, 0, key::f1},
    {"F10", 0x4400, 0, 2058},
    {"F11", 0x8500, 0, 2059},
    {"F12", 0x8600, 0, 2060},
    {"Shift+F1", 0x5400, sf::left_shift, 3585},
    {"Shift+F12", 0x8800, sf::left_shift, 3596},
    {"Ctrl+F1", 0x5E00, sf::ctrl, 2561},
    {"Ctrl+F12", 0x8A00, sf::ctrl, 2572},
    {"Alt+F1", 0x6800, sf::alt, 3073},
    {"Alt+F12", 0x8C00, sf::alt, 3084},
    {"Ctrl+Tab is not listed", 0x9400, sf::ctrl, 0},
    {"Ctrl+Up is not listed", 0x8DE0, sf::ctrl, 0},
    {"Ctrl+Down is not listed", 0x91E0, sf::ctrl, 0},
    {"Ctrl+Ins is not listed", 0x92E0, sf::ctrl, 0},
    {"Ctrl+Del is not listed", 0x93E0, sf::ctrl, 0},
    {"Ctrl+keypad star is not listed", 0x9600, sf::ctrl, 0},
    {"Ctrl+keypad minus is not listed", 0x8E00, sf::ctrl, 0},
    {"Ctrl+keypad plus is not listed", 0x9000, sf::ctrl, 0},
    {"Ctrl+keypad slash", 0x9500, sf::ctrl, key::ctrl_base + '/'},
    {"Alt+Esc is not listed", 0x0100, sf::alt, 0},
    {"Alt+Enter is not listed", 0x1C00, sf::alt, 0},
    {"Alt+keypad Enter is not listed", 0xA600, sf::alt, 0},
    {"Alt+Backspace is not listed", 0x0E00, sf::alt, 0},
    {"Alt+Tab is not listed", 0xA500, sf::alt, 0},
    {"Alt+Up is not listed", 0x9800, sf::alt, 0},
    {"Alt+Del is not listed", 0xA300, sf::alt, 0},
    {"Alt+keypad plus is not listed", 0x4E00, sf::alt, 0},
    {"Alt+[ is not listed", 0x1A00, sf::alt, 0},
    {"Alt+/ is not listed", 0x3500, sf::alt, 0},
    {"keypad 5 without Num Lock has no character", 0x4C00, 0, 0},
    {"Ctrl+keypad 5 is not listed", 0x8F00, sf::ctrl, 0},
    {"an unlisted word gives its character", 0xF041, 0, 0x41},
    {"an unlisted grey key has no character", 0xF0E0, 0, 0},
    {"Ctrl+1", 0x0231, sf::ctrl, key::ctrl_base + '1'},
    {"Ctrl+=", 0x0D3D, sf::ctrl, key::ctrl_base + '='},
    {"Ctrl+;", 0x273B, sf::ctrl, key::ctrl_base + ';'},
};

TEST(KeyCodes, TranslatesEveryKeyGroup) {
  for (const auto& c : word_cases) {
    EXPECT_EQ(translate_key(c.word, c.shifts), c.code) << c.name;
  }
}

// A halving search misses entries that are out of order, so a new entry has to go in at its place
// by word, not at the end.
TEST(KeyCodes, TableIsSortedByWordForTheHalvingSearch) {
  const auto t = key_table();
  // An empty table would pass both checks below without testing anything, so the test stops here.
  ASSERT_FALSE(t.empty());
  // Equal neighbours pass this check, since neither is less than the other. The loop below catches
  // them if their codes differ, because one word can give only one code.
  EXPECT_TRUE(std::is_sorted(t.begin(), t.end(), [](const auto& a, const auto& b) { return a.word < b.word; }));
  // Every entry is found by the search, first and last included.
  for (const auto& e : t) EXPECT_EQ(translate_key(e.word), e.code) << std::hex << e.word;
}

// A modifier never makes two different keys one: every key the keyboard can
// report gives its own code, or nothing where the table does not list it.
TEST(KeyCodes, NoTwoKeysOfTheKeyboardShareACode) {
  namespace km = platform::keymap;
  // Each set of modifiers is checked on its own, so two keys clash only when they give one code
  // under the same modifiers.
  const int mods[] = {0, km::mod::shift, km::mod::ctrl, km::mod::alt, km::mod::ctrl | km::mod::shift};
  auto code_of = [](platform::KeyPress p) { return translate_key(p.word, p.shifts); };
  for (int m : mods) {
    std::vector<KeyCode> specials;
    // Key::count ends the walk, so a key added before it is covered without a change here.
    for (int k = 0; k < static_cast<int>(km::Key::count); ++k) {
      const auto key = static_cast<km::Key>(k);
      const KeyCode c = code_of(km::special_key(key, m));
      // Keypad Enter gives the same code as Enter by design and would count as a clash. Zeros are
      // dropped because many unlisted keys share them, such as Ctrl+Tab and Ctrl+Up.
      if (key != km::Key::keypad_enter && key != km::Key::space && c != 0) specials.push_back(c);
    }
    if (m != km::mod::shift) {  // Shift leaves most special keys as they are
      std::vector<KeyCode> sorted = specials;
      std::sort(sorted.begin(), sorted.end());
      // Sorting has put equal codes side by side, so one look at neighbours finds a duplicate
      // wherever the two keys stood; reaching the end means there is none.
      EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "mods " << m;
    }
    // Every printable character gives a code, with any modifier, except Alt
    // with a sign the table does not list.
    for (int ch = 0x20; ch <= 0x7E; ++ch) {
      // The signs named here stay in the check: '_' and '+' are Shift with minus and equals, and
      // the quoted signs are Shift with the digits, all on keys listed with Alt. So Alt with '!'
      // must give a code, while Alt with '[' is skipped.
      const bool unlisted_alt_sign = (m & km::mod::alt) && !std::isalnum(ch) && ch != '-' && ch != '=' &&
                                     ch != '_' && ch != '+' && ch != ' ' && std::string("!@#$%^&*()").find(static_cast<char>(ch)) == std::string::npos;
      if (!unlisted_alt_sign) {
        // Only a missing code fails here; two characters may share one.
        EXPECT_NE(code_of(km::char_key(static_cast<std::uint8_t>(ch), m)), 0) << "char " << ch << " mods " << m;
      }
    }
  }
}

// From the bytes a terminal sends to key codes, through the keyboard wait.
struct ByteCase {
  const char* name;
  // A std::string rather than a C string, because Ctrl+Space arrives as a single zero byte, which
  // a C string would take for its end.
  std::string bytes;
  KeyCode code;
};

TEST(KeyCodes, TerminalBytesGiveKeyCodes) {
  const ByteCase cases[] = {
      {"CR is Enter", "\r", key::enter},
      {"keypad Enter in application mode", "\x1bOM", key::enter},
      {"LF is Ctrl+Enter", "\n", key::ctrl_enter},
      {"Ctrl+Enter, general form", "\x1b[13;5u", key::ctrl_enter},
      {"Ctrl+Enter, modify-other-keys form", "\x1b[27;5;13~", key::ctrl_enter},
      {"lone ESC is Esc", "\x1b", key::esc},
      {"ESC and a letter is Alt with it", "\x1by", key::alt_base + 'Y'},
      {"Ctrl+Q", "\x11", 593},
      {"Up", "\x1b[A", key::up},
      {"Up in application mode", "\x1bOA", key::up},
      {"Shift+Tab", "\x1b[Z", key::shift_tab},
      {"Del", "\x1b[3~", key::del},
      {"Backspace", "\x7f", key::backspace},
      {"F1", "\x1bOP", key::f1},
      {"Shift+F1", "\x1b[1;2P", key::shift_f1},
      {"F12", "\x1b[24~", 2060},
      {"Ctrl+Space", std::string(1, '\0'), key::ctrl_space},
      {"printable", "N", 'N'},
  };
  for (const auto& c : cases) {
    // A fresh rig for each case keeps unread bytes and the last key of one case out of the next.
    testing::Rig rig(c.bytes);
    EXPECT_EQ(rig.layer.keyboard.ASK(), c.code) << c.name;
    // Has to follow ASK, which is what sets the last key.
    EXPECT_EQ(rig.layer.keyboard.LAST_KEY(), c.code) << c.name;
  }
}

// The whole sequence must be swallowed. If its first byte counted as a lone ESC, ASK would return
// key::esc instead of waiting on for the a.
TEST(KeyCodes, UnknownSequenceIsIgnoredNotEsc) {
  testing::Rig rig("\x1b[99;9q" "a");
  EXPECT_EQ(rig.layer.keyboard.ASK(), 'a');
}

TEST(KeyCodes, AskInTheIdleProcedureHalts62) {
  // The halt ends the process, so it runs in a child and the test compares the exit code.
  const int code = testing::end_code_in_child([] {
    testing::Rig rig("x");
    auto& kb = rig.layer.keyboard;
    // The wait calls the idle procedure before it reads a key, so the inner ASK is reached even
    // though x is ready.
    kb.idle_procedure = [&] { kb.ASK(); };
    kb.ASK();
  });
  EXPECT_EQ(code, err::ask_in_idle);
}

}  // namespace
}  // namespace kt::screens
