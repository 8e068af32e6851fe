#include "runtime/screens/key_codes.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace kt::screens {
namespace {

using platform::KeyWord;

constexpr KeyWord word_of(unsigned scan, unsigned ch) { return static_cast<KeyWord>((scan << 8) | ch); }

using platform::bios::letter_scan;

namespace bios = platform::bios;

// Keys whose word the table names one by one. A key the product's table
// does not list (Ctrl+Up, Alt+Enter, Alt with a sign other than - and =,
// keypad 5 without Num Lock) is not here: it gives its character code, and
// is ignored when it has none.
constexpr KeyTranslation fixed_keys[] = {
    {bios::esc, key::esc},         {bios::enter, key::enter},       {bios::keypad_enter, key::enter},
    {bios::backspace, key::backspace},   {bios::tab, key::tab},         {bios::shift_tab, key::shift_tab},
    {bios::keypad_star, key::pad_star},    {bios::keypad_minus, key::pad_minus},   {bios::keypad_plus, key::pad_plus},
    {bios::ctrl_enter, key::ctrl_enter},  {bios::ctrl_keypad_enter, key::ctrl_enter},  {bios::ctrl_backspace, key::ctrl_backspace},
    {bios::ctrl_prtsc, key::ctrl_prtsc},
    // Ctrl with a sign: Ctrl+2 gives NUL, Ctrl+6 gives 0x1E.
    {bios::ctrl_left_bracket, key::ctrl_base + '['}, {bios::ctrl_right_bracket, key::ctrl_base + ']'},
    {bios::ctrl_backslash, key::ctrl_base + '\\'}, {bios::ctrl_minus, key::ctrl_base + '-'},
    {bios::ctrl_2, key::ctrl_base + '2'}, {bios::ctrl_6, key::ctrl_base + '6'},
    {bios::ctrl_keypad_slash, key::ctrl_base + '/'},
    // Alt with the digits, minus and equals.
    {0x7800, key::alt_base + '1'}, {0x7900, key::alt_base + '2'}, {0x7A00, key::alt_base + '3'},
    {0x7B00, key::alt_base + '4'}, {0x7C00, key::alt_base + '5'}, {0x7D00, key::alt_base + '6'},
    {0x7E00, key::alt_base + '7'}, {0x7F00, key::alt_base + '8'}, {0x8000, key::alt_base + '9'},
    {0x8100, key::alt_base + '0'}, {0x8200, key::alt_base + '-'}, {0x8300, key::alt_base + '='},
};

// Cursor-pad keys: the keypad form (character 0) and the grey form
// (character 0xE0) give the same code.
struct PadKey {
  std::uint8_t scan;
  KeyCode code;
};
constexpr PadKey pad_keys[] = {
    {0x47, key::home},      {0x48, key::up},         {0x49, key::pgup},     {0x4B, key::left},
    {0x4D, key::right},     {0x4F, key::end},        {0x50, key::down},     {0x51, key::pgdn},
    {0x52, key::ins},       {0x53, key::del},        {0x77, key::ctrl_home}, {0x84, key::ctrl_pgup},
    {0x73, key::ctrl_left}, {0x74, key::ctrl_right}, {0x75, key::ctrl_end}, {0x76, key::ctrl_pgdn},
};

// Scan codes of F1 to F12 in each shift state.
struct FunctionRow {
  std::uint8_t first_ten;  // scan code of F1 (F2 to F10 follow)
  std::uint8_t f11;        // scan code of F11 (F12 follows)
  KeyCode code;            // key code of F1
};
constexpr FunctionRow function_rows[] = {
    {0x3B, 0x85, key::f1},
    {0x54, 0x87, key::shift_f1},
    {0x5E, 0x89, key::ctrl_f1},
    {0x68, 0x8B, key::alt_f1},
};

constexpr std::size_t table_size = std::size(fixed_keys) + 2 * std::size(pad_keys) + 26 * 2 +
                                   12 * std::size(function_rows);

constexpr std::array<KeyTranslation, table_size> build_table() {
  std::array<KeyTranslation, table_size> t{};
  std::size_t n = 0;
  for (const auto& k : fixed_keys) t[n++] = k;
  for (const auto& p : pad_keys) {
    t[n++] = {word_of(p.scan, 0x00), p.code};
    t[n++] = {word_of(p.scan, 0xE0), p.code};
  }
  for (unsigned i = 0; i < 26; ++i) {
    const auto letter = static_cast<KeyCode>('A' + i);
    t[n++] = {word_of(letter_scan[i], i + 1), static_cast<KeyCode>(key::ctrl_base + letter)};
    t[n++] = {word_of(letter_scan[i], 0), static_cast<KeyCode>(key::alt_base + letter)};
  }
  for (const auto& r : function_rows) {
    for (unsigned i = 0; i < 10; ++i) t[n++] = {word_of(r.first_ten + i, 0), static_cast<KeyCode>(r.code + i)};
    for (unsigned i = 0; i < 2; ++i) t[n++] = {word_of(r.f11 + i, 0), static_cast<KeyCode>(r.code + 10 + i)};
  }
  std::sort(t.begin(), t.end(), [](const KeyTranslation& a, const KeyTranslation& b) { return a.word < b.word; });
  return t;
}

constexpr auto table = build_table();

constexpr bool strictly_sorted() {
  for (std::size_t i = 1; i < table.size(); ++i)
    if (table[i - 1].word >= table[i].word) return false;
  return true;
}
static_assert(strictly_sorted(), "every key word is listed once");

// The Shift and Ctrl forms of the keys whose BIOS word does not change with
// that shift key.
constexpr KeyTranslation shift_forms[] = {
    {key::esc, key::shift_esc},         {key::enter, key::shift_enter}, {key::backspace, key::shift_backspace},
    {key::tab, key::shift_tab},         {' ', key::shift_space},        {key::pad_minus, key::shift_pad_minus},
    {key::pad_plus, key::shift_pad_plus},
};
constexpr KeyTranslation ctrl_forms[] = {
    {key::esc, key::ctrl_esc},
    {key::enter, key::ctrl_enter},
    {key::backspace, key::ctrl_backspace},
    {' ', key::ctrl_space},
};

// Ctrl with a digit or a sign: the PC gives most of them no word of their
// own, so the keyboard reports the character with the Ctrl flag.
bool ctrl_character(KeyCode code) {
  return code > ' ' && code < 0x7F && !(code >= 'A' && code <= 'Z') && !(code >= 'a' && code <= 'z');
}

KeyCode shifted(KeyCode code, std::span<const KeyTranslation> forms) {
  for (const auto& f : forms)
    if (f.word == code) return f.code;
  return code;
}

}  // namespace

std::span<const KeyTranslation> key_table() { return table; }

KeyCode translate_key(platform::KeyWord word, std::uint8_t shift_flags) {
  // Halving search over the table sorted by key word.
  std::size_t lo = 0;
  std::size_t hi = table.size();
  // An unlisted word gives its character; the 0xE0 of a grey key is no
  // character but the mark of the grey key.
  const bool grey = (word & 0xFF) == 0xE0 && (word >> 8) != 0;
  KeyCode code = grey ? 0 : static_cast<KeyCode>(word & 0xFF);
  bool listed = false;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (table[mid].word == word) {
      code = table[mid].code;
      listed = true;
      break;
    }
    if (table[mid].word < word)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (shift_flags & platform::bios::shift::ctrl) {
    if (!listed && ctrl_character(code)) return static_cast<KeyCode>(key::ctrl_base + code);
    return shifted(code, ctrl_forms);
  }
  if (shift_flags & platform::bios::shift::any_shift) return shifted(code, shift_forms);
  return code;
}

}  // namespace kt::screens
