// The key decoder: terminal bytes to BIOS key words.
#include "platform/keyboard.h"

#include "platform/display.h"
#include "platform/key_map.h"

namespace kt::platform {

namespace {

using keymap::Key;
namespace mod = keymap::mod;

constexpr std::uint8_t esc_byte = 0x1B;
// A sequence longer than this is no key: it is dropped to its final byte.
constexpr std::size_t longest_sequence = 64;

// What one step of decoding found: the bytes it used (0: more are needed)
// and the key, if those bytes make one.
enum class Reply { none, keyboard_protocol, other_keys, attributes };

// KeyDecoder::decode advances by used: 0 ends its loop and keeps the bytes for the next feed, so a
// result that is not a wait for more must use at least one byte. A sequence that is consumed but
// means nothing has used set and no key.
struct Parsed {
  std::size_t used = 0;
  std::optional<KeyPress> key;
  bool overlong = false;
  bool general_form = false;  // CSI code;mod u or CSI 27;mod;code ~
  Reply reply = Reply::none;
  long reply_value = 0;
};

// Returned only while at_end is false. At the end each parser must settle for a key or a drop, or
// flush_pending would leave bytes behind.
Parsed need_more() { return Parsed{}; }
Parsed dropped(std::size_t used) { return Parsed{used, std::nullopt}; }
Parsed key(std::size_t used, KeyPress k) { return Parsed{used, k}; }
Parsed key(std::size_t used, std::optional<KeyPress> k) { return Parsed{used, k}; }

bool is_param_byte(std::uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool is_intermediate_byte(std::uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool is_final_byte(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// A control byte on its own.
KeyPress control_key(std::uint8_t c) {
  // ESC never arrives here, as step hands it to parse_escape. The named cases are needed because
  // the default would read 0x08, 0x09, 0x0A and 0x0D as Ctrl with H, I, J and M. By the default,
  // 0x03 becomes 'c' with Ctrl, the word 0x2E03.
  switch (c) {
    case 0x00: return keymap::special_key(Key::space, mod::ctrl);
    case 0x08: case 0x7F: return keymap::special_key(Key::backspace, 0);
    case 0x09: return keymap::special_key(Key::tab, 0);
    case 0x0A: return keymap::special_key(Key::enter, mod::ctrl);
    case 0x0D: return keymap::special_key(Key::enter, 0);
    case 0x1C: return keymap::char_key('\\', mod::ctrl);
    case 0x1D: return keymap::char_key(']', mod::ctrl);
    case 0x1E: return keymap::char_key('^', mod::ctrl);
    case 0x1F: return keymap::char_key('_', mod::ctrl);
    default: return keymap::char_key(static_cast<std::uint8_t>('a' + c - 1), mod::ctrl);
  }
}

// Numeric parameters of a sequence; -1 for an empty one. Of a parameter
// with sub-parameters (a:b:c) only the first counts.
std::vector<long> parse_params(const std::uint8_t* p, std::size_t n) {
  // The list is never returned empty: no text gives a single -1, which lets parse_ss3 take the
  // last element unchecked. "1;5" gives 1 and 5, ";5" gives -1 and 5, "97:65;2" gives 97 and 2.
  std::vector<long> params;
  long value = -1;
  bool in_sub = false;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t b = p[i];
    if (b == ';') {
      params.push_back(value);
      value = -1;
      in_sub = false;
    } else if (b == ':') {
      in_sub = true;
    } else if (b >= '0' && b <= '9' && !in_sub) {
      value = (value < 0 ? 0 : value) * 10 + (b - '0');
      // The cap keeps a long run of digits from overflowing, and it lies one above the last code
      // point so that code_point_key refuses it.
      if (value > 0x10FFFF) value = 0x10FFFF + 1;
    }
  }
  params.push_back(value);
  return params;
}

long param(const std::vector<long>& p, std::size_t i, long fallback) {
  return i < p.size() && p[i] >= 0 ? p[i] : fallback;
}

// The modifier bits of a modifier parameter (1 + bits).
int modifiers(long value) { return value > 1 ? static_cast<int>((value - 1) & 15) : 0; }

// The modifiers of a letter-final sequence: CSI 1;5A, or the older CSI 5A.
int letter_modifiers(const std::vector<long>& p) {
  // CSI 1;5A and CSI 5A both yield 5, hence bits 4, Ctrl. A bare CSI A has one empty parameter,
  // which falls back to 1, no modifiers.
  if (p.size() >= 2) return modifiers(param(p, 1, 1));
  return modifiers(param(p, 0, 1));
}

// The keys of CSI n ~ (VT220 and its followers).
std::optional<KeyPress> tilde_key(long code, int mods) {
  switch (code) {
    case 1: case 7: return keymap::special_key(Key::home, mods);
    case 2: return keymap::special_key(Key::ins, mods);
    case 3: return keymap::special_key(Key::del, mods);
    case 4: case 8: return keymap::special_key(Key::end, mods);
    case 5: return keymap::special_key(Key::page_up, mods);
    case 6: return keymap::special_key(Key::page_down, mods);
    // The numbers skip 16 and 22, so the offset grows by one after each gap: 15 - 10 is F5, 17 -
    // 11 is F6, 21 - 11 is F10 and 23 - 12 is F11.
    case 11: case 12: case 13: case 14: case 15:
      return keymap::special_key(keymap::function_key(static_cast<int>(code - 10)), mods);
    case 17: case 18: case 19: case 20: case 21:
      return keymap::special_key(keymap::function_key(static_cast<int>(code - 11)), mods);
    case 23: case 24:
      return keymap::special_key(keymap::function_key(static_cast<int>(code - 12)), mods);
    // F13 to F20 of the VT220, which the Linux console sends for Shift+F1 to F8.
    case 25: case 26: return keymap::special_key(keymap::function_key(static_cast<int>(code - 24)), mods | mod::shift);
    case 28: case 29: return keymap::special_key(keymap::function_key(static_cast<int>(code - 25)), mods | mod::shift);
    case 31: case 32: case 33: case 34:
      return keymap::special_key(keymap::function_key(static_cast<int>(code - 26)), mods | mod::shift);
    default: return std::nullopt;
  }
}

std::optional<KeyPress> letter_key(std::uint8_t final_byte, int mods) {
  switch (final_byte) {
    case 'A': return keymap::special_key(Key::up, mods);
    case 'B': return keymap::special_key(Key::down, mods);
    case 'C': return keymap::special_key(Key::right, mods);
    case 'D': return keymap::special_key(Key::left, mods);
    case 'H': return keymap::special_key(Key::home, mods);
    case 'F': return keymap::special_key(Key::end, mods);
    case 'E': case 'G': return keymap::special_key(Key::begin, mods);
    case 'P': return keymap::special_key(Key::f1, mods);
    case 'Q': return keymap::special_key(Key::f2, mods);
    case 'R': return keymap::special_key(Key::f3, mods);
    case 'S': return keymap::special_key(Key::f4, mods);
    default: return std::nullopt;
  }
}

// rxvt's lower-case arrows: Shift with CSI, Ctrl with SS3.
std::optional<KeyPress> rxvt_arrow(std::uint8_t final_byte, int mods) {
  switch (final_byte) {
    case 'a': return keymap::special_key(Key::up, mods);
    case 'b': return keymap::special_key(Key::down, mods);
    case 'c': return keymap::special_key(Key::right, mods);
    case 'd': return keymap::special_key(Key::left, mods);
    default: return std::nullopt;
  }
}

std::optional<KeyPress> csi_key(const std::vector<long>& p, std::uint8_t final_byte) {
  switch (final_byte) {
    case '~':
      // This form puts the modifier before the code: CSI 27;5;13~ is Ctrl+Enter, which the u form
      // writes as CSI 13;5u.
      if (param(p, 0, 0) == 27) return keymap::code_point_key(param(p, 2, -1), modifiers(param(p, 1, 1)));
      return tilde_key(param(p, 0, 0), modifiers(param(p, 1, 1)));
    case 'u': return keymap::code_point_key(param(p, 0, -1), modifiers(param(p, 1, 1)));
    // The final byte itself means Shift+Tab, so Shift is added even when no modifier is sent. With
    // CSI 1;5Z, Ctrl picks the word and both flags are set.
    case 'Z': return keymap::special_key(Key::tab, letter_modifiers(p) | mod::shift);
    case '$': return tilde_key(param(p, 0, 0), mod::shift);
    case '^': return tilde_key(param(p, 0, 0), mod::ctrl);
    case '@': return tilde_key(param(p, 0, 0), mod::ctrl | mod::shift);
    case 'a': case 'b': case 'c': case 'd': return rxvt_arrow(final_byte, mod::shift);
    default:
      // Keys send CSI 1;mod X; anything else with a letter final (a cursor
      // position report, say) is no key.
      if (p.size() > 2 || (p.size() == 2 && param(p, 0, 1) != 1)) return std::nullopt;
      return letter_key(final_byte, letter_modifiers(p));
  }
}

// A sequence with a private marker is no key: it may be the terminal's
// answer to a question the keyboard asked.
Parsed terminal_reply(std::uint8_t marker, const std::vector<long>& p, std::uint8_t final_byte, std::size_t used) {
  // Starting from a drop means that an unknown reply is still consumed whole and its bytes do not
  // turn into typed characters.
  Parsed r = dropped(used);
  if (marker == '?' && final_byte == 'u') {
    r.reply = Reply::keyboard_protocol;
  } else if (marker == '?' && final_byte == 'c') {
    r.reply = Reply::attributes;
  } else if (marker == '>' && final_byte == 'm' && param(p, 0, -1) == 4) {
    r.reply = Reply::other_keys;
    r.reply_value = param(p, 1, 0);
  }
  return r;
}

// ESC [ ... : b[0] is ESC, b[1] is '['.
Parsed parse_csi(const std::uint8_t* b, std::size_t n, bool at_end) {
  // ESC [ is also what Alt+[ sends, so it becomes that key once no more bytes are to come.
  if (n < 3) return at_end ? key(2, keymap::char_key('[', mod::alt)) : need_more();
  if (b[2] == '[') {  // the Linux console's F1 to F5: ESC [ [ A to E
    if (n < 4) return at_end ? dropped(n) : need_more();
    if (b[3] >= 'A' && b[3] <= 'E') return key(4, keymap::special_key(keymap::function_key(b[3] - 'A' + 1), 0));
    // A byte that cannot end the sequence is left to be decoded anew, as it may be an ESC that
    // starts the next key.
    return dropped(is_final_byte(b[3]) ? 4 : 3);
  }
  std::size_t i = 2;
  const bool private_marker = b[i] >= 0x3C && b[i] <= 0x3F;
  if (private_marker) ++i;
  const std::size_t params_start = i;
  while (i < n && is_param_byte(b[i])) ++i;
  const std::size_t params_end = i;
  // '$' counts as an intermediate byte, but after a parameter it is taken as the end, as in CSI 3$
  // for Shift+Del. The loop below would step over it and wait for a final byte.
  const bool rxvt_shift = i < n && b[i] == '$' && i > params_start;
  if (!rxvt_shift) {
    while (i < n && is_intermediate_byte(b[i])) ++i;
  }
  if (i >= n) {
    // Past the limit all held bytes are used up and step sets skipping_, so the rest is swallowed
    // up to its final byte as it arrives.
    if (n > longest_sequence) return Parsed{n, std::nullopt, true};
    return at_end ? dropped(n) : need_more();
  }
  // The byte that broke the sequence is not used, so an ESC or a control byte there is still
  // decoded by itself. As i is at least 2, the decoder moves on all the same.
  if (!rxvt_shift && !is_final_byte(b[i])) return dropped(i);  // broken off: drop it
  if (private_marker) return terminal_reply(b[2], parse_params(b + params_start, params_end - params_start), b[i], i + 1);
  if (!rxvt_shift && i != params_end) return dropped(i + 1);
  const std::vector<long> p = parse_params(b + params_start, params_end - params_start);
  Parsed r = key(i + 1, csi_key(p, b[i]));
  r.general_form = b[i] == 'u' || (b[i] == '~' && param(p, 0, 0) == 27);
  return r;
}

// ESC O ... : b[0] is ESC, b[1] is 'O'.
Parsed parse_ss3(const std::uint8_t* b, std::size_t n, bool at_end) {
  if (n < 3) return at_end ? key(2, keymap::char_key('O', mod::alt)) : need_more();
  std::size_t i = 2;
  while (i < n && is_param_byte(b[i])) ++i;
  if (i >= n) {
    if (n > longest_sequence) return Parsed{n, std::nullopt, true};
    return at_end ? dropped(n) : need_more();
  }
  if (!is_final_byte(b[i])) return dropped(i);
  std::vector<long> p = parse_params(b + 2, i - 2);
  // The last parameter holds the modifier, so SS3 5P and SS3 1;5P are both Ctrl+F1.
  int mods = i > 2 ? modifiers(p.back()) : 0;
  std::uint8_t f = b[i];
  std::optional<KeyPress> k = letter_key(f, mods);
  // The three lookups share no final byte, so their order does not change the result; Ctrl is
  // added for the lower-case arrows alone.
  if (!k) k = rxvt_arrow(f, mods | mod::ctrl);
  if (!k) k = keymap::keypad_key(f, mods);
  return key(i + 1, k);
}

Parsed parse_escape(const std::uint8_t* b, std::size_t n, bool at_end) {
  if (n < 2) return at_end ? key(1, keymap::special_key(Key::esc, 0)) : need_more();
  std::uint8_t c = b[1];
  if (c == '[') return parse_csi(b, n, at_end);
  if (c == 'O') return parse_ss3(b, n, at_end);
  if (c >= 0x20 && c <= 0x7E) return key(2, keymap::char_key(c, mod::alt));
  switch (c) {
    case 0x0D: case 0x0A: return key(2, keymap::special_key(Key::enter, mod::alt));
    case 0x08: case 0x7F: return key(2, keymap::special_key(Key::backspace, mod::alt));
    case 0x09: return key(2, keymap::special_key(Key::tab, mod::alt));
    case 0x00: return key(2, keymap::char_key(' ', mod::alt | mod::ctrl));
    default: break;
  }
  // ESC 0x03 is Alt+Ctrl+C: Alt picks the word, 0x2E00, and both flags are set.
  if (c <= 26) return key(2, keymap::char_key(static_cast<std::uint8_t>('a' + c - 1), mod::alt | mod::ctrl));
  // ESC ESC, ESC with another control or a non-ASCII byte: the first is Esc.
  return key(1, keymap::special_key(Key::esc, 0));
}

// A UTF-8 character typed on the terminal, as its code page 437 character.
Parsed parse_utf8(const std::uint8_t* b, std::size_t n, bool at_end) {
  std::uint8_t lead = b[0];
  std::size_t len = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (len == 0) return dropped(1);
  for (std::size_t i = 1; i < len; ++i) {
    if (i >= n) return at_end ? dropped(n) : need_more();
    // Only the bytes before the break are dropped; the byte that does not continue the character
    // is decoded anew.
    if ((b[i] & 0xC0) != 0x80) return dropped(i);
  }
  // The mask keeps the lead byte's own bits: 0x1F, 0x0F or 0x07 for a length of 2, 3 or 4. The
  // bytes C3 A9 give 3 << 6 | 0x29 = 0xE9.
  char32_t cp = lead & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) cp = (cp << 6) | (b[i] & 0x3F);
  auto ch = unicode_to_cp437(cp);
  if (!ch) return dropped(len);
  return key(len, KeyPress{bios::char_word(*ch), 0});
}

}  // namespace

void KeyDecoder::feed(const std::uint8_t* bytes, std::size_t n) {
  buf_.insert(buf_.end(), bytes, bytes + n);
  decode(false);
}

std::optional<KeyWord> KeyDecoder::next() {
  auto p = next_press();
  if (!p) return std::nullopt;
  return p->word;
}

std::optional<KeyPress> KeyDecoder::next_press() {
  if (keys_.empty()) return std::nullopt;
  KeyPress p = keys_.front();
  keys_.pop_front();
  last_shifts_ = p.shifts;
  return p;
}

// While an overlong sequence is skipped the buffer is empty though its end has not come, so the
// flag is tested too.
bool KeyDecoder::pending() const { return !buf_.empty() || skipping_; }

void KeyDecoder::flush_pending() {
  decode(true);
  // The reset comes after decode, which may itself have set the flag. Left set, it would make the
  // next typed characters vanish as the rest of the old sequence.
  skipping_ = false;
}

void KeyDecoder::clear() {
  buf_.clear();
  keys_.clear();
  skipping_ = false;
}

void KeyDecoder::decode(bool at_end) {
  std::size_t pos = 0;
  while (pos < buf_.size()) {
    std::size_t used = step(pos, at_end);
    if (used == 0) break;
    pos += used;
  }
  // The used bytes are removed once, after the loop, because pos is an offset into the unchanged
  // buffer.
  buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(pos));
}

std::size_t KeyDecoder::step(std::size_t pos, bool at_end) {
  const std::uint8_t* b = buf_.data() + pos;
  const std::size_t n = buf_.size() - pos;
  if (skipping_) {
    std::size_t i = 0;
    while (i < n && (is_param_byte(b[i]) || is_intermediate_byte(b[i]))) ++i;
    if (i == n) return n;
    skipping_ = false;
    if (is_final_byte(b[i])) return i + 1;
    // With i at 0, returning it would read as a wait for more and stop decode, so the byte goes on
    // to the normal decoding below.
    if (i > 0) return i;
  }
  Parsed r;
  if (b[0] == esc_byte) {
    r = parse_escape(b, n, at_end);
  } else if (b[0] >= 0x80) {
    r = parse_utf8(b, n, at_end);
  } else if (b[0] < 0x20 || b[0] == 0x7F) {
    r = key(1, control_key(b[0]));
  } else {
    r = key(1, keymap::char_key(b[0], 0));
  }
  if (r.key && r.key->word != 0) keys_.push_back(*r.key);
  if (r.overlong) skipping_ = true;
  if (r.general_form) replies_.modified_keys = true;
  switch (r.reply) {
    case Reply::keyboard_protocol: replies_.keyboard_protocol = true; break;
    case Reply::other_keys: replies_.other_keys = static_cast<int>(r.reply_value); break;
    case Reply::attributes: replies_.attributes = true; break;
    case Reply::none: break;
  }
  return r.used;
}

ScriptedKeys::ScriptedKeys(const std::string& bytes) { decoder_.feed(bytes); }

void ScriptedKeys::push(const std::string& bytes) { decoder_.feed(bytes); }

std::optional<KeyWord> ScriptedKeys::read_key(int) {
  auto p = decoder_.next_press();
  // No bytes follow until the next push, so held ones are settled at once. A script of a single
  // ESC byte gives Esc with ended_ false; the read after it gives Esc with ended_ true.
  if (!p) {
    decoder_.flush_pending();
    p = decoder_.next_press();
  }
  ended_ = !p;
  if (!p) {
    ++reads_at_end;
    shifts_ = 0;
    return bios::esc;
  }
  shifts_ = p->shifts;
  return p->word;
}

// read_key never waits here, as it has an Esc to give when the keys run out.
bool ScriptedKeys::key_ready() { return true; }

// Held bytes count as input still to come, because flushing them may yield a key.
bool ScriptedKeys::input_ended() { return !decoder_.has_key() && !decoder_.pending(); }

}  // namespace kt::platform
