// BIOS words of the keys, from the enhanced keyboard's scan codes.
#include "platform/key_map.h"

#include <array>

#include "platform/display.h"

namespace kt::platform::keymap {

namespace {

// The words of a special key: plain, with Shift, with Ctrl, with Alt. Where
// the PC gave a shifted key no word of its own, the plain word repeats.
struct Forms {
  KeyWord plain, shifted, ctrl, alt;
};

// The rows follow the order of Key, because special_key indexes the table by the enumerator's
// value: Key::f1 is 11, and row 11 holds the words of f_keys[0]. A row left out would still
// compile, as the array's tail is filled with zero words, but each later key would give its
// neighbour's words.
constexpr std::array<Forms, static_cast<std::size_t>(Key::count)> special_forms = {{
    {bios::up, bios::up, bios::ctrl_up, bios::alt_up},
    {bios::down, bios::down, bios::ctrl_down, bios::alt_down},
    {bios::left, bios::left, bios::ctrl_left, bios::alt_left},
    {bios::right, bios::right, bios::ctrl_right, bios::alt_right},
    {bios::home, bios::home, bios::ctrl_home, bios::alt_home},
    {bios::end, bios::end, bios::ctrl_end, bios::alt_end},
    {bios::page_up, bios::page_up, bios::ctrl_page_up, bios::alt_page_up},
    {bios::page_down, bios::page_down, bios::ctrl_page_down, bios::alt_page_down},
    {bios::ins, bios::ins, bios::ctrl_ins, bios::alt_ins},
    {bios::del, bios::del, bios::ctrl_del, bios::alt_del},
    {bios::keypad_5, 0x4C35, bios::ctrl_keypad_5, bios::keypad_5},
    {bios::f_keys[0], bios::shift_f_keys[0], bios::ctrl_f_keys[0], bios::alt_f_keys[0]},
    {bios::f_keys[1], bios::shift_f_keys[1], bios::ctrl_f_keys[1], bios::alt_f_keys[1]},
    {bios::f_keys[2], bios::shift_f_keys[2], bios::ctrl_f_keys[2], bios::alt_f_keys[2]},
    {bios::f_keys[3], bios::shift_f_keys[3], bios::ctrl_f_keys[3], bios::alt_f_keys[3]},
    {bios::f_keys[4], bios::shift_f_keys[4], bios::ctrl_f_keys[4], bios::alt_f_keys[4]},
    {bios::f_keys[5], bios::shift_f_keys[5], bios::ctrl_f_keys[5], bios::alt_f_keys[5]},
    {bios::f_keys[6], bios::shift_f_keys[6], bios::ctrl_f_keys[6], bios::alt_f_keys[6]},
    {bios::f_keys[7], bios::shift_f_keys[7], bios::ctrl_f_keys[7], bios::alt_f_keys[7]},
    {bios::f_keys[8], bios::shift_f_keys[8], bios::ctrl_f_keys[8], bios::alt_f_keys[8]},
    {bios::f_keys[9], bios::shift_f_keys[9], bios::ctrl_f_keys[9], bios::alt_f_keys[9]},
    {bios::f_keys[10], bios::shift_f_keys[10], bios::ctrl_f_keys[10], bios::alt_f_keys[10]},
    {bios::f_keys[11], bios::shift_f_keys[11], bios::ctrl_f_keys[11], bios::alt_f_keys[11]},
    {bios::enter, bios::enter, bios::ctrl_enter, bios::alt_enter},
    {bios::keypad_enter, bios::keypad_enter, bios::ctrl_keypad_enter, bios::alt_keypad_enter},
    {bios::tab, bios::shift_tab, bios::ctrl_tab, bios::alt_tab},
    {bios::backspace, bios::backspace, bios::ctrl_backspace, bios::alt_backspace},
    {bios::esc, bios::esc, bios::esc, bios::alt_esc},
    {bios::space, bios::space, bios::space, bios::space},
    {bios::keypad_star, bios::keypad_star, bios::ctrl_keypad_star, bios::alt_keypad_star},
    {bios::keypad_minus, bios::keypad_minus, bios::ctrl_keypad_minus, bios::alt_keypad_minus},
    {bios::keypad_plus, bios::keypad_plus, bios::ctrl_keypad_plus, bios::alt_keypad_plus},
    {bios::keypad_slash, bios::keypad_slash, bios::ctrl_keypad_slash, bios::alt_keypad_slash},
}};

// Scan codes of printable ASCII (0x20-0x7E) on the US layout, and whether the
// character needs Shift.
struct CharScan {
  std::uint8_t scan;
  bool shifted;
};

// Filled at compile time and indexed by the character minus 0x20, so 'A' (0x41) is entry 0x21. Ten
// digits, the ten signs above them, 52 letters, 22 other signs and the space make 95 entries,
// which is 0x5F, so no printable character is left with scan code 0.
constexpr std::array<CharScan, 0x5F> char_scans = [] {
  std::array<CharScan, 0x5F> t{};
  auto set = [&t](char c, std::uint8_t scan, bool shifted) {
    t[static_cast<std::size_t>(c - 0x20)] = CharScan{scan, shifted};
  };
  // Both strings run in the order of the keys, with the 0 key last, so one index names the same
  // key in both: '1' and '!' get 0x02, '0' and ')' get 0x0B.
  const char* digits = "1234567890";
  const char* shifted_digits = "!@#$%^&*()";
  for (int i = 0; i < 10; ++i) {
    set(digits[i], static_cast<std::uint8_t>(0x02 + i), false);
    set(shifted_digits[i], static_cast<std::uint8_t>(0x02 + i), true);
  }
  for (int i = 0; i < 26; ++i) {
    set(static_cast<char>('a' + i), bios::letter_scan[static_cast<std::size_t>(i)], false);
    set(static_cast<char>('A' + i), bios::letter_scan[static_cast<std::size_t>(i)], true);
  }
  struct Sign {
    char plain, shifted;
    std::uint8_t scan;
  };
  constexpr Sign signs[] = {{'-', '_', 0x0C}, {'=', '+', 0x0D}, {'[', '{', 0x1A}, {']', '}', 0x1B},
                            {';', ':', 0x27}, {'\'', '"', 0x28}, {'`', '~', 0x29}, {'\\', '|', 0x2B},
                            {',', '<', 0x33}, {'.', '>', 0x34}, {'/', '?', 0x35}};
  for (const Sign& s : signs) {
    set(s.plain, s.scan, false);
    set(s.shifted, s.scan, true);
  }
  set(' ', 0x39, false);
  return t;
}();

// Takes 0x20 to 0x7E only. There is no check here, and a smaller value would wrap to a huge index;
// char_key and bios::char_word test the range before they call it.
const CharScan& scan_of(std::uint8_t ch) { return char_scans[ch - 0x20]; }

bool is_letter(std::uint8_t ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

KeyWord alt_char_word(std::uint8_t ch) {
  // The special cases must come before the general rule at the end, which would give '-' the word
  // 0x0C00 instead of 0x8200 and the space 0x3900 instead of 0x3920.
  if (ch >= '0' && ch <= '9') return bios::alt_digits[ch - '0'];
  if (ch == '-' || ch == '_') return bios::alt_minus;
  if (ch == '=' || ch == '+') return bios::alt_equals;
  if (ch == ' ') return bios::space;
  // The signs over the digits: Alt with that digit's key.
  const std::uint8_t scan = scan_of(ch).scan;
  // Scan codes 0x02 to 0x0B are the keys 1 to 9 and then 0, while alt_digits is indexed by digit,
  // so the remainder moves 0 to the front. '!' has 0x02 and gives index 1; ')' has 0x0B and gives
  // 10 % 10 = 0, the word 0x8100.
  if (scan >= 0x02 && scan <= 0x0B) return bios::alt_digits[(scan - 1u) % 10u];
  // Letters and the other signs: the key's scan code, character 0.
  return static_cast<KeyWord>(scan_of(ch).scan << 8);
}

std::optional<KeyWord> ctrl_char_word(std::uint8_t ch) {
  if (is_letter(ch)) {
    // Clearing bit 0x20 joins the two cases, and the letter's place in the alphabet becomes the
    // character: 'c' (0x63) turns into 0x43, less 0x40 is 3, and with scan code 0x2E the word is
    // 0x2E03.
    std::uint8_t upper = static_cast<std::uint8_t>(ch & ~0x20);
    return static_cast<KeyWord>(scan_of(ch).scan << 8 | (upper - 0x40));
  }
  switch (ch) {
    case '2': case '@': return bios::ctrl_2;
    case '6': case '^': return bios::ctrl_6;
    case '-': case '_': return bios::ctrl_minus;
    case '[': case '{': return bios::ctrl_left_bracket;
    case '\\': case '|': return bios::ctrl_backslash;
    case ']': case '}': return bios::ctrl_right_bracket;
    case ' ': return bios::space;
    default: return std::nullopt;
  }
}

}  // namespace

// Alt and Meta merge into one flag, and Shift is reported as the left one, since the modifier bits
// do not say which side was held. Bits beyond these four are ignored. Shift and Ctrl together, 5,
// give 0x02 | 0x04 = 0x06.
std::uint8_t shift_flags(int mods) {
  std::uint8_t f = 0;
  if (mods & mod::shift) f |= bios::shift::left_shift;
  if (mods & mod::ctrl) f |= bios::shift::ctrl;
  if (mods & (mod::alt | mod::meta)) f |= bios::shift::alt;
  return f;
}

KeyPress special_key(Key k, int mods) {
  const Forms& f = special_forms[static_cast<std::size_t>(k)];
  // One modifier alone picks the word, but the flags carry them all: Ctrl+Shift+Up gives ctrl_up,
  // 0x8DE0, with flags 0x06.
  KeyWord w = (mods & (mod::alt | mod::meta)) ? f.alt
              : (mods & mod::ctrl)            ? f.ctrl
              : (mods & mod::shift)           ? f.shifted
                                              : f.plain;
  return KeyPress{w, shift_flags(mods)};
}

KeyPress char_key(std::uint8_t ch, int mods) {
  std::uint8_t flags = shift_flags(mods);
  // This also keeps scan_of within its table. Modifiers of such a character show only in the
  // flags.
  if (ch < 0x20 || ch > 0x7E) return KeyPress{bios::char_word(ch), flags};
  // A '!' or 'A' can arrive with no Shift bit, so the flag is derived from the character's need
  // for Shift on the US layout.
  if (scan_of(ch).shifted) flags |= bios::shift::left_shift;
  if (mods & (mod::alt | mod::meta)) return KeyPress{alt_char_word(ch), flags};
  if (mods & mod::ctrl) {
    // Ctrl+5 has no control word, so it falls through to the plain 0x0635 with the Ctrl flag set.
    if (auto w = ctrl_char_word(ch)) return KeyPress{*w, flags};
  }
  // Shift with 'a' (CSI 97;2u) gives 0x1E41. Digits and signs keep the character they came with.
  if ((mods & mod::shift) && ch >= 'a' && ch <= 'z') ch = static_cast<std::uint8_t>(ch - 0x20);
  return KeyPress{bios::char_word(ch), flags};
}

std::optional<KeyPress> keypad_key(std::uint8_t final_byte, int mods) {
  switch (final_byte) {
    case 'M': return special_key(Key::keypad_enter, mods);
    case 'j': return special_key(Key::keypad_star, mods);
    case 'k': return special_key(Key::keypad_plus, mods);
    case 'm': return special_key(Key::keypad_minus, mods);
    case 'o': return special_key(Key::keypad_slash, mods);
    case 'n': return KeyPress{bios::keypad_point, shift_flags(mods)};
    // Comma and equals have no keypad word here and take those of the main keys, 0x332C and
    // 0x0D3D.
    case 'l': return char_key(',', mods);
    case 'X': return char_key('=', mods);
    default: break;
  }
  if (final_byte >= 'p' && final_byte <= 'y')
    return KeyPress{bios::keypad_digits[final_byte - 'p'], shift_flags(mods)};
  return std::nullopt;
}

std::optional<KeyPress> code_point_key(long code, int mods) {
  // The keypad's codes also lie in the range 0x80 to 0x10FFFF tested below, so the switch must
  // come first. Codes that match nothing give no key, among them the -1 of an empty parameter and
  // the 0x110000 to which parse_params caps a large one.
  switch (code) {
    case 8: case 127: return special_key(Key::backspace, mods);
    case 9: return special_key(Key::tab, mods);
    case 13: return special_key(Key::enter, mods);
    case 27: return special_key(Key::esc, mods);
    case 32: return special_key(Key::space, mods);
    case 57399: case 57400: case 57401: case 57402: case 57403:
    case 57404: case 57405: case 57406: case 57407: case 57408:
      return KeyPress{bios::keypad_digits[static_cast<std::size_t>(code - 57399)], shift_flags(mods)};
    case 57409: return KeyPress{bios::keypad_point, shift_flags(mods)};
    case 57410: return special_key(Key::keypad_slash, mods);
    case 57411: return special_key(Key::keypad_star, mods);
    case 57412: return special_key(Key::keypad_minus, mods);
    case 57413: return special_key(Key::keypad_plus, mods);
    case 57414: return special_key(Key::keypad_enter, mods);
    case 57415: return char_key('=', mods);
    // The keypad's cursor keys, as the general form reports them.
    case 57417: return special_key(Key::left, mods);
    case 57418: return special_key(Key::right, mods);
    case 57419: return special_key(Key::up, mods);
    case 57420: return special_key(Key::down, mods);
    case 57421: return special_key(Key::page_up, mods);
    case 57422: return special_key(Key::page_down, mods);
    case 57423: return special_key(Key::home, mods);
    case 57424: return special_key(Key::end, mods);
    case 57425: return special_key(Key::ins, mods);
    case 57426: return special_key(Key::del, mods);
    case 57427: return special_key(Key::begin, mods);
    // Print: only Ctrl+PrtSc is a key.
    case 57361:
      if (mods & mod::ctrl) return KeyPress{bios::ctrl_prtsc, shift_flags(mods)};
      return std::nullopt;
    default: break;
  }
  if (code > 32 && code < 127) return char_key(static_cast<std::uint8_t>(code), mods);
  if (code >= 0x80 && code <= 0x10FFFF) {
    if (auto ch = unicode_to_cp437(static_cast<char32_t>(code))) return KeyPress{bios::char_word(*ch), shift_flags(mods)};
  }
  return std::nullopt;
}

}  // namespace kt::platform::keymap

namespace kt::platform::bios {

KeyWord char_word(std::uint8_t ch) {
  // The range test keeps scan_of inside its table. Within it, 'a' gives 0x1E << 8 | 0x61 = 0x1E61.
  if (ch < 0x20 || ch > 0x7E) return ch;
  return static_cast<KeyWord>(keymap::scan_of(ch).scan << 8 | ch);
}

}  // namespace kt::platform::bios
