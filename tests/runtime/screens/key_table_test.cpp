// Every key of the key table, in every form the terminals send it (xterm,
// tmux, the Linux console, and the general modifier forms where no plain form
// exists), decodes to its code; keys the table does not list give their
// character code or nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "runtime/screens/key_codes.h"

namespace kt::screens {
namespace {

// Terminal modifier parameters (1 + the modifier bits).
constexpr int plain = 1, shift = 2, alt = 3, ctrl = 5;

// CSI code;mod u: the keyboard protocol's form.
std::string csi_u(int code, int mod) {
  return "\x1b[" + std::to_string(code) + (mod == plain ? "" : ";" + std::to_string(mod)) + "u";
}
// CSI 27;mod;code ~: xterm's modifyOtherKeys form.
std::string other_keys(int code, int mod) {
  return "\x1b[27;" + std::to_string(mod) + ";" + std::to_string(code) + "~";
}
std::string both(int code, int mod) { return csi_u(code, mod) + "|" + other_keys(code, mod); }

// The codes the bytes give, keys whose code is 0 left out, as the wait for a
// key leaves them out.
std::vector<KeyCode> codes_of(const std::string& bytes) {
  platform::KeyDecoder d;
  d.feed(bytes);
  d.flush_pending();
  std::vector<KeyCode> out;
  while (auto p = d.next_press()) {
    const KeyCode c = translate_key(p->word, p->shifts);
    if (c != 0) out.push_back(c);
  }
  return out;
}

struct Entry {
  std::string name;
  KeyCode code;
  std::vector<std::string> forms;
};

std::vector<std::string> split(const std::string& forms) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const auto bar = forms.find('|', start);
    out.push_back(forms.substr(start, bar - start));
    if (bar == std::string::npos) return out;
    start = bar + 1;
  }
}

Entry entry(std::string name, KeyCode code, const std::string& forms) { return {std::move(name), code, split(forms)}; }

// The forms of F1 to F12 with a modifier parameter.
std::string function_key(int n, int mod) {
  static const int tilde[12] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  const std::string m = mod == plain ? "" : ";" + std::to_string(mod);
  std::string forms;
  if (n <= 4) {
    const char final_byte = static_cast<char>('P' + n - 1);
    forms = mod == plain ? std::string("\x1bO") + final_byte : "\x1b[1" + m + final_byte;
  } else {
    forms = "\x1b[" + std::to_string(tilde[n - 1]) + m + "~";
  }
  if (mod == plain && n <= 5) forms += std::string("|\x1b[[") + static_cast<char>('A' + n - 1);  // Linux console
  if (mod == plain && n <= 4) forms += "|\x1b[" + std::to_string(tilde[n - 1]) + "~";     // older xterm, rxvt
  return forms;
}

std::vector<Entry> key_table_entries() {
  std::vector<Entry> t = {
      entry("Esc", key::esc, "\x1b|" + csi_u(27, plain)),
      entry("Enter", key::enter, "\r|\x1bOM|" + csi_u(13, plain) + "|" + csi_u(57414, plain)),
      entry("Backspace", key::backspace, "\x7f|\b|" + csi_u(127, plain)),
      entry("Tab", key::tab, "\t|" + csi_u(9, plain)),
      entry("keypad *", key::pad_star, "\x1bOj|" + csi_u(57411, plain)),
      entry("Home", key::home, "\x1b[H|\x1bOH|\x1b[1~|\x1b[7~|" + csi_u(57423, plain)),
      entry("Up", key::up, "\x1b[A|\x1bOA|" + csi_u(57419, plain)),
      entry("PgUp", key::pgup, "\x1b[5~|" + csi_u(57421, plain)),
      entry("keypad -", key::pad_minus, "\x1bOm|" + csi_u(57412, plain)),
      entry("Left", key::left, "\x1b[D|\x1bOD|" + csi_u(57417, plain)),
      entry("Right", key::right, "\x1b[C|\x1bOC|" + csi_u(57418, plain)),
      entry("keypad +", key::pad_plus, "\x1bOk|" + csi_u(57413, plain)),
      entry("End", key::end, "\x1b[F|\x1bOF|\x1b[4~|\x1b[8~|" + csi_u(57424, plain)),
      entry("Down", key::down, "\x1b[B|\x1bOB|" + csi_u(57420, plain)),
      entry("PgDn", key::pgdn, "\x1b[6~|" + csi_u(57422, plain)),
      entry("Ins", key::ins, "\x1b[2~|" + csi_u(57425, plain)),
      entry("Del", key::del, "\x1b[3~|" + csi_u(57426, plain)),
      entry("Shift+Esc", key::shift_esc, both(27, shift)),
      entry("Shift+Enter", key::shift_enter, both(13, shift)),
      entry("Shift+Backspace", key::shift_backspace, both(127, shift)),
      entry("Shift+Tab", key::shift_tab, "\x1b[Z|" + both(9, shift)),
      entry("Shift+keypad -", key::shift_pad_minus, "\x1bO2m|" + csi_u(57412, shift)),
      entry("Shift+keypad +", key::shift_pad_plus, "\x1bO2k|" + csi_u(57413, shift)),
      entry("Ctrl+Esc", key::ctrl_esc, both(27, ctrl)),
      entry("Ctrl+Enter", key::ctrl_enter, "\n|" + both(13, ctrl) + "|" + csi_u(57414, ctrl)),
      entry("Ctrl+Backspace", key::ctrl_backspace, both(127, ctrl)),
      entry("Ctrl+PrtSc", key::ctrl_prtsc, csi_u(57361, ctrl)),
      entry("Ctrl+Home", key::ctrl_home, "\x1b[1;5H|\x1b[7^"),
      entry("Ctrl+PgUp", key::ctrl_pgup, "\x1b[5;5~|\x1b[5^"),
      entry("Ctrl+Left", key::ctrl_left, "\x1b[1;5D|\x1bOd"),
      entry("Ctrl+Right", key::ctrl_right, "\x1b[1;5C|\x1bOc"),
      entry("Ctrl+End", key::ctrl_end, "\x1b[1;5F|\x1b[8^"),
      entry("Ctrl+PgDn", key::ctrl_pgdn, "\x1b[6;5~|\x1b[6^"),
      entry("Shift+Space", key::shift_space, both(32, shift)),
      entry("Ctrl+Space", key::ctrl_space, std::string(1, '\0') + "|" + both(32, ctrl)),
  };
  // Ctrl with a letter: its control byte (but Ctrl+H, I, J and M, whose
  // bytes are Backspace, Tab, Ctrl+Enter and Enter) and the general forms.
  for (char c = 'a'; c <= 'z'; ++c) {
    std::string forms = both(c, ctrl) + "|" + both(c - 0x20, ctrl + shift - 1);
    if (c != 'h' && c != 'i' && c != 'j' && c != 'm') forms += "|" + std::string(1, static_cast<char>(c - 'a' + 1));
    t.push_back(entry(std::string("Ctrl+") + static_cast<char>(c - 0x20), static_cast<KeyCode>(key::ctrl_base + c - 0x20), forms));
  }
  // Ctrl with a digit or a sign: the general forms, and the control bytes
  // the signs have.
  const std::string legacy[] = {"2", "", "6", "\x1e", "-", "\x1f", "\\", "\x1c", "]", "\x1d"};
  for (char c : std::string("0123456789-=[]\\;'`,./")) {
    std::string forms = both(c, ctrl);
    for (std::size_t i = 0; i < std::size(legacy); i += 2)
      if (legacy[i] == std::string(1, c) && !legacy[i + 1].empty()) forms += "|" + legacy[i + 1];
    t.push_back(entry(std::string("Ctrl+") + c, static_cast<KeyCode>(key::ctrl_base + c), forms));
  }
  // Alt with a letter, a digit, minus or equals: ESC before it, and the
  // general forms.
  for (char c : std::string("abcdefghijklmnopqrstuvwxyz0123456789-=")) {
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c;
    t.push_back(entry(std::string("Alt+") + upper, static_cast<KeyCode>(key::alt_base + upper),
                      std::string("\x1b") + c + "|" + both(c, alt)));
  }
  struct Row {
    const char* name;
    int mod;
    KeyCode first;
  };
  for (const Row& r : {Row{"F", plain, key::f1}, Row{"Shift+F", shift, key::shift_f1}, Row{"Ctrl+F", ctrl, key::ctrl_f1},
                       Row{"Alt+F", alt, key::alt_f1}}) {
    for (int n = 1; n <= 12; ++n)
      t.push_back(entry(r.name + std::to_string(n), static_cast<KeyCode>(r.first + n - 1), function_key(n, r.mod)));
  }
  // Shift+F1 to F8 on the Linux console: the VT220's F13 to F20.
  const int console_shift_f[8] = {25, 26, 28, 29, 31, 32, 33, 34};
  for (int n = 1; n <= 8; ++n)
    t[t.size() - 36 + static_cast<std::size_t>(n) - 1].forms.push_back("\x1b[" + std::to_string(console_shift_f[n - 1]) + "~");
  return t;
}

TEST(KeyTable, EveryEntryInEveryFormGivesItsCode) {
  const auto table = key_table_entries();
  // The whole table: 17 keys with codes of their own, 6 with Shift, 10 with
  // Ctrl, Shift+Space and Ctrl+Space, Ctrl with 26 letters, 10 digits and 11
  // signs, Alt with 26 letters, 10 digits, minus and equals, 48 function keys.
  EXPECT_EQ(table.size(), 17u + 6 + 10 + 2 + 47 + 38 + 48);
  for (const auto& e : table) {
    ASSERT_FALSE(e.forms.empty()) << e.name;
    for (const auto& f : e.forms) EXPECT_EQ(codes_of(f), std::vector<KeyCode>{e.code}) << e.name << " as " << testing::PrintToString(f);
  }
}

TEST(KeyTable, CtrlZFromAPipeIsItsCode) { EXPECT_EQ(codes_of("\x1a"), std::vector<KeyCode>{key::ctrl_base + 'Z'}); }

// Keys the table does not list: their character code, or nothing when they
// have none (never a code made up for them).
TEST(KeyTable, UnlistedKeysGiveTheirCharacterOrNothing) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<KeyCode> codes;
  };
  const Case cases[] = {
      {"Ctrl+Up", "\x1b[1;5A", {}},
      {"Ctrl+Down", "\x1b[1;5B", {}},
      {"Ctrl+Ins", "\x1b[2;5~", {}},
      {"Ctrl+Del", "\x1b[3;5~", {}},
      {"Ctrl+Tab", csi_u(9, ctrl), {}},
      {"Ctrl+keypad *", csi_u(57411, ctrl), {}},
      {"Ctrl+keypad +", "\x1bO5k", {}},
      {"Alt+Enter", "\x1b\r", {}},
      {"Alt+Esc", csi_u(27, alt), {}},
      {"Alt+Backspace", "\x1b\x7f", {}},
      {"Alt+Tab", csi_u(9, alt), {}},
      {"Alt+Up", "\x1b[1;3A", {}},
      {"Alt+Del", "\x1b[3;3~", {}},
      {"Alt+[", csi_u('[', alt), {}},
      {"Alt+;", "\x1b;", {}},
      {"Alt+/", other_keys('/', alt), {}},
      {"Alt+keypad +", csi_u(57413, alt), {}},
      {"keypad 5 without Num Lock", "\x1b[E", {}},
      {"keypad 5 with Ctrl", "\x1b[1;5E", {}},
      {"PrtSc alone", csi_u(57361, plain), {}},
      {"Alt+Space", "\x1b ", {' '}},
      {"keypad 5 with Num Lock", "\x1bOu", {'5'}},
      {"Shift+Up", "\x1b[1;2A", {key::up}},
      {"Ctrl+Shift+F1 is Ctrl+F1", "\x1b[1;6P", {key::ctrl_f1}},
      {"a code page 437 letter", "\xce\xb1", {0xE0}},
  };
  for (const auto& c : cases) EXPECT_EQ(codes_of(c.bytes), c.codes) << c.name;
}

}  // namespace
}  // namespace kt::screens
