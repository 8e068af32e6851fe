// Key codes: one 16-bit number per keystroke, made from the BIOS key word
// (scan code in the high byte, character in the low byte) and the shift state.
#pragma once

#include <cstdint>
#include <span>

#include "platform/keyboard.h"

namespace kt::screens {

using KeyCode = std::uint16_t;

namespace key {
inline constexpr KeyCode esc = 256;
inline constexpr KeyCode enter = 257;
inline constexpr KeyCode backspace = 258;
inline constexpr KeyCode tab = 259;
inline constexpr KeyCode pad_star = 260;
inline constexpr KeyCode home = 261;
inline constexpr KeyCode up = 262;
inline constexpr KeyCode pgup = 263;
inline constexpr KeyCode pad_minus = 264;
inline constexpr KeyCode left = 265;
inline constexpr KeyCode right = 266;
inline constexpr KeyCode pad_plus = 267;
inline constexpr KeyCode end = 268;
inline constexpr KeyCode down = 269;
inline constexpr KeyCode pgdn = 270;
inline constexpr KeyCode ins = 271;
inline constexpr KeyCode del = 272;
inline constexpr KeyCode shift_esc = 273;
inline constexpr KeyCode shift_enter = 274;
inline constexpr KeyCode shift_backspace = 275;
inline constexpr KeyCode shift_tab = 276;
inline constexpr KeyCode shift_pad_minus = 277;
inline constexpr KeyCode shift_pad_plus = 278;
inline constexpr KeyCode ctrl_esc = 279;
inline constexpr KeyCode ctrl_enter = 280;
inline constexpr KeyCode ctrl_backspace = 281;
inline constexpr KeyCode ctrl_prtsc = 282;
inline constexpr KeyCode ctrl_home = 283;
inline constexpr KeyCode ctrl_pgup = 284;
inline constexpr KeyCode ctrl_left = 285;
inline constexpr KeyCode ctrl_right = 286;
inline constexpr KeyCode ctrl_end = 287;
inline constexpr KeyCode ctrl_pgdn = 288;
inline constexpr KeyCode shift_space = 289;
inline constexpr KeyCode ctrl_space = 290;
inline constexpr KeyCode ctrl_base = 512;   // plus the upper-case character
inline constexpr KeyCode alt_base = 1024;   // plus the upper-case character
inline constexpr KeyCode f1 = 2049;         // F1 to F12: 2049 to 2060
inline constexpr KeyCode ctrl_f1 = 2561;
inline constexpr KeyCode alt_f1 = 3073;
inline constexpr KeyCode shift_f1 = 3585;
}  // namespace key

struct KeyTranslation {
  platform::KeyWord word;
  KeyCode code;
};

// The translation table, sorted by key word.
std::span<const KeyTranslation> key_table();

// The key code of a key word: the table entry when the word is listed, else
// its character code; then the Shift or Ctrl form of Esc, Enter, Backspace,
// Tab, Space and the keypad minus and plus when that shift key is held
// (`shift_flags` as platform::bios::shift).
// 0 means the key is to be ignored.
KeyCode translate_key(platform::KeyWord word, std::uint8_t shift_flags = 0);

}  // namespace kt::screens
