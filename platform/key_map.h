// Keys as terminals name them, and their BIOS words with modifiers.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/keyboard.h"

namespace kt::platform::keymap {

// Keys that terminals send as escape sequences or control bytes.
enum class Key : std::uint8_t {
  up, down, left, right, home, end, page_up, page_down, ins, del, begin,
  f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
  enter, keypad_enter, tab, backspace, esc, space,
  keypad_star, keypad_minus, keypad_plus, keypad_slash,
  count
};

inline Key function_key(int n) { return static_cast<Key>(static_cast<int>(Key::f1) + n - 1); }

// Modifier bits as terminals report them (their modifier parameter minus 1).
namespace mod {
inline constexpr int shift = 1;
inline constexpr int alt = 2;
inline constexpr int ctrl = 4;
inline constexpr int meta = 8;  // taken as Alt
}  // namespace mod

// The shift flags for terminal modifier bits.
std::uint8_t shift_flags(int mods);

// A special key with modifiers. Alt wins over Ctrl, Ctrl over Shift, as on
// the PC.
KeyPress special_key(Key k, int mods);

// A printable ASCII character (0x20-0x7E) with modifiers. Ctrl with a
// character that has no control form, like the PC, gives the plain word.
KeyPress char_key(std::uint8_t ch, int mods);

// A keypad key in application mode (the final byte of SS3 x): digits, point,
// comma, equals and the operator keys; nothing for other bytes.
std::optional<KeyPress> keypad_key(std::uint8_t final_byte, int mods);

// A key by its Unicode code point as the general modifier forms report it
// (CSI code;mod u and CSI 27;mod;code ~), including the private-use codes
// some terminals give keypad keys.
std::optional<KeyPress> code_point_key(long code, int mods);

}  // namespace kt::platform::keymap
