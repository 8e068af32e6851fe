// The keyboard: bytes from standard input (a terminal in raw mode, or a pipe)
// decoded into BIOS key words (scan code in the high byte, character in the
// low byte).
//
// The words are those of the PC's enhanced (101-key) keyboard services: the
// grey cursor keys carry 0xE0 as their character (Up is 0x48E0), keypad Enter
// is 0xE00D, and F11, F12 and the Alt forms of the cursor keys exist. Where
// the PC gave a shifted key the same word as the plain key (Shift+Enter,
// Shift+Up, Ctrl+Space and the like) the word is the same here too, and the
// shift state of the key is reported beside it, as the BIOS kept it in its
// shift flags (KeySource::shift_flags, bios::shift).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kt::platform {

using KeyWord = std::uint16_t;

namespace bios {

// Shift flags, as in the BIOS data area byte 0040:0017.
namespace shift {
inline constexpr std::uint8_t right_shift = 0x01;
inline constexpr std::uint8_t left_shift = 0x02;
inline constexpr std::uint8_t ctrl = 0x04;
inline constexpr std::uint8_t alt = 0x08;
inline constexpr std::uint8_t any_shift = right_shift | left_shift;
}  // namespace shift

inline constexpr KeyWord esc = 0x011B;
inline constexpr KeyWord alt_esc = 0x0100;
inline constexpr KeyWord enter = 0x1C0D;
inline constexpr KeyWord ctrl_enter = 0x1C0A;
inline constexpr KeyWord alt_enter = 0x1C00;
inline constexpr KeyWord keypad_enter = 0xE00D;
inline constexpr KeyWord ctrl_keypad_enter = 0xE00A;
inline constexpr KeyWord alt_keypad_enter = 0xA600;
inline constexpr KeyWord backspace = 0x0E08;
inline constexpr KeyWord ctrl_backspace = 0x0E7F;
inline constexpr KeyWord alt_backspace = 0x0E00;
inline constexpr KeyWord tab = 0x0F09;
inline constexpr KeyWord shift_tab = 0x0F00;
inline constexpr KeyWord ctrl_tab = 0x9400;
inline constexpr KeyWord alt_tab = 0xA500;
// Space, also with Shift and Ctrl (told apart by the shift flags). A NUL
// byte from the terminal is Ctrl+Space.
inline constexpr KeyWord space = 0x3920;

// Grey cursor keys.
inline constexpr KeyWord up = 0x48E0;
inline constexpr KeyWord down = 0x50E0;
inline constexpr KeyWord left = 0x4BE0;
inline constexpr KeyWord right = 0x4DE0;
inline constexpr KeyWord home = 0x47E0;
inline constexpr KeyWord end = 0x4FE0;
inline constexpr KeyWord page_up = 0x49E0;
inline constexpr KeyWord page_down = 0x51E0;
inline constexpr KeyWord ins = 0x52E0;
inline constexpr KeyWord del = 0x53E0;
inline constexpr KeyWord ctrl_up = 0x8DE0;
inline constexpr KeyWord ctrl_down = 0x91E0;
inline constexpr KeyWord ctrl_left = 0x73E0;
inline constexpr KeyWord ctrl_right = 0x74E0;
inline constexpr KeyWord ctrl_home = 0x77E0;
inline constexpr KeyWord ctrl_end = 0x75E0;
inline constexpr KeyWord ctrl_page_up = 0x84E0;
inline constexpr KeyWord ctrl_page_down = 0x76E0;
inline constexpr KeyWord ctrl_ins = 0x92E0;
inline constexpr KeyWord ctrl_del = 0x93E0;
inline constexpr KeyWord alt_up = 0x9800;
inline constexpr KeyWord alt_down = 0xA000;
inline constexpr KeyWord alt_left = 0x9B00;
inline constexpr KeyWord alt_right = 0x9D00;
inline constexpr KeyWord alt_home = 0x9700;
inline constexpr KeyWord alt_end = 0x9F00;
inline constexpr KeyWord alt_page_up = 0x9900;
inline constexpr KeyWord alt_page_down = 0xA100;
inline constexpr KeyWord alt_ins = 0xA200;
inline constexpr KeyWord alt_del = 0xA300;

// Keypad keys that are not cursor keys. Keypad 5 without Num Lock (the
// terminals' "begin" key) is 0x4C00. Keypad digits in application mode give
// the digit with the keypad's scan code (keypad_digits, index = digit).
inline constexpr KeyWord keypad_5 = 0x4C00;
inline constexpr KeyWord ctrl_keypad_5 = 0x8F00;
inline constexpr KeyWord keypad_star = 0x372A;
inline constexpr KeyWord keypad_minus = 0x4A2D;
inline constexpr KeyWord keypad_plus = 0x4E2B;
inline constexpr KeyWord keypad_slash = 0xE02F;
inline constexpr KeyWord keypad_point = 0x532E;
inline constexpr KeyWord ctrl_keypad_star = 0x9600;
inline constexpr KeyWord ctrl_keypad_minus = 0x8E00;
inline constexpr KeyWord ctrl_keypad_plus = 0x9000;
inline constexpr KeyWord ctrl_keypad_slash = 0x9500;
inline constexpr KeyWord alt_keypad_star = 0x3700;
inline constexpr KeyWord alt_keypad_minus = 0x4A00;
inline constexpr KeyWord alt_keypad_plus = 0x4E00;
inline constexpr KeyWord alt_keypad_slash = 0xA400;
inline constexpr std::array<KeyWord, 10> keypad_digits = {
    0x5230, 0x4F31, 0x5032, 0x5133, 0x4B34, 0x4C35, 0x4D36, 0x4737, 0x4838, 0x4939};

// F1 to F12 (index 0 is F1), plain and with Shift, Ctrl and Alt.
inline constexpr std::array<KeyWord, 12> f_keys = {
    0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00, 0x4000, 0x4100, 0x4200, 0x4300, 0x4400, 0x8500, 0x8600};
inline constexpr std::array<KeyWord, 12> shift_f_keys = {
    0x5400, 0x5500, 0x5600, 0x5700, 0x5800, 0x5900, 0x5A00, 0x5B00, 0x5C00, 0x5D00, 0x8700, 0x8800};
inline constexpr std::array<KeyWord, 12> ctrl_f_keys = {
    0x5E00, 0x5F00, 0x6000, 0x6100, 0x6200, 0x6300, 0x6400, 0x6500, 0x6600, 0x6700, 0x8900, 0x8A00};
inline constexpr std::array<KeyWord, 12> alt_f_keys = {
    0x6800, 0x6900, 0x6A00, 0x6B00, 0x6C00, 0x6D00, 0x6E00, 0x6F00, 0x7000, 0x7100, 0x8B00, 0x8C00};

// Scan codes of the letters A to Z. A letter's word is scan << 8 | char;
// Ctrl+letter is scan << 8 | (1..26); Alt+letter is scan << 8.
inline constexpr std::array<std::uint8_t, 26> letter_scan = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
// Alt with the digits 0 to 9 (index = digit), Alt+- and Alt+=.
inline constexpr std::array<KeyWord, 10> alt_digits = {
    0x8100, 0x7800, 0x7900, 0x7A00, 0x7B00, 0x7C00, 0x7D00, 0x7E00, 0x7F00, 0x8000};
inline constexpr KeyWord alt_minus = 0x8200;
inline constexpr KeyWord alt_equals = 0x8300;
// Ctrl with the signs that have a control character.
inline constexpr KeyWord ctrl_2 = 0x0300;             // Ctrl+@
inline constexpr KeyWord ctrl_6 = 0x071E;             // Ctrl+^
inline constexpr KeyWord ctrl_minus = 0x0C1F;         // Ctrl+_
inline constexpr KeyWord ctrl_left_bracket = 0x1A1B;  // Ctrl+[ (only through CSI u)
inline constexpr KeyWord ctrl_backslash = 0x2B1C;
inline constexpr KeyWord ctrl_right_bracket = 0x1B1D;
// Ctrl+PrtSc (PrtSc alone prints the screen and gives no key).
inline constexpr KeyWord ctrl_prtsc = 0x7200;

// The word of a printable ASCII character on the US layout (scan code and
// character); a character of code page 437 above 0x7F has scan code 0, as
// when typed on the keypad with Alt.
KeyWord char_word(std::uint8_t ch);

}  // namespace bios

// One decoded key: its BIOS word and the shift flags at the time.
struct KeyPress {
  KeyWord word = 0;
  std::uint8_t shifts = 0;
  bool operator==(const KeyPress&) const = default;
};

// What a terminal said in answer to the keyboard's questions, and whether it
// has sent a key in one of the general modifier forms (CSI code;mod u,
// CSI 27;mod;code ~), which shows that it reports modified keys.
struct TerminalReplies {
  bool keyboard_protocol = false;  // CSI ? flags u: it knows the progressive keyboard protocol
  int other_keys = -1;             // CSI > 4 ; level m: xterm's modifyOtherKeys level in force
  bool attributes = false;         // CSI ? ... c: the device attributes every terminal answers
  bool modified_keys = false;      // a key came in a general modifier form
};

// Turns bytes into key words. Feed bytes as they arrive; `next` yields a key
// once a whole key has been seen. A lone ESC is held until `flush_pending`
// (called after a short pause without more input, or at end of input) turns it
// into Esc. A sequence the decoder does not know is consumed whole and yields
// no key.
class KeyDecoder {
 public:
  void feed(const std::uint8_t* bytes, std::size_t n);
  void feed(const std::string& bytes) {
    feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::optional<KeyWord> next();
  // As next, with the shift flags.
  std::optional<KeyPress> next_press();
  // The shift flags of the key `next` returned last.
  std::uint8_t last_shift_flags() const { return last_shifts_; }
  // A whole key has been decoded and waits for `next`.
  bool has_key() const { return !keys_.empty(); }
  // True while bytes are held that may still start a longer sequence.
  bool pending() const;
  void flush_pending();
  // Drops every key and byte held (keys typed before a suspension).
  void clear();
  // Answers from the terminal seen so far (they yield no key).
  const TerminalReplies& replies() const { return replies_; }

 private:
  std::vector<std::uint8_t> buf_;
  TerminalReplies replies_;
  std::deque<KeyPress> keys_;
  std::uint8_t last_shifts_ = 0;
  bool skipping_ = false;  // inside an overlong sequence, dropping it to its end
  void decode(bool at_end);
  std::size_t step(std::size_t pos, bool at_end);
};

// Where keys come from.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // Wait at most timeout_ms (negative: forever) for a key. Returns nothing on
  // a timeout or when a signal interrupted the wait (the caller polls its
  // flags and calls again). At end of input every call yields Esc.
  virtual std::optional<KeyWord> read_key(int timeout_ms) = 0;
  // A key is waiting (does not block). At end of input an Esc is always
  // waiting, so drain type-ahead by reading keys, never by looping on this.
  virtual bool key_ready() = 0;
  // The shift flags (bios::shift) of the key read last.
  virtual std::uint8_t shift_flags() const { return 0; }
  // The Esc read last was no key but the end of the input.
  virtual bool ended() const { return false; }
  // No key can come any more: the input has ended (a pipe at its end, a
  // terminal that went away). Keys read before the end may still be waiting.
  virtual bool input_ended() { return false; }
  // Whether Ctrl+Enter can be told from Enter: a terminal that reports
  // modified keys (it said so, or sent one), or keys from a pipe, where LF
  // is Ctrl+Enter.
  virtual bool tells_ctrl_enter() { return true; }
  // The run waits for a key from begin_wait until end_wait; a terminal is
  // asked to report modified keys meanwhile (only then, so that Ctrl+C and
  // Ctrl+Z stay the terminal's signals during long work).
  virtual void begin_wait() {}
  virtual void end_wait() {}
};

// Keys given in advance (tests): each string is decoded as terminal bytes.
// When they run out, every further read yields Esc, as at end of input.
class ScriptedKeys final : public KeySource {
 public:
  explicit ScriptedKeys(const std::string& bytes = {});
  void push(const std::string& bytes);
  std::optional<KeyWord> read_key(int timeout_ms) override;
  bool key_ready() override;
  std::uint8_t shift_flags() const override { return shifts_; }
  bool ended() const override { return ended_; }
  // Ended once every key given has been read.
  bool input_ended() override;
  int reads_at_end = 0;

 private:
  KeyDecoder decoder_;
  std::uint8_t shifts_ = 0;
  bool ended_ = false;
};

// Standard input: a terminal is put in raw mode (ISIG kept, only Ctrl+C
// active) for the life of the object, and again whenever its modes were
// changed behind its back (after SIGCONT); a pipe is read as it is. A lone
// ESC counts as Esc after 50 ms without a further byte. End of input (also
// SIGHUP, or a read error) reads as Esc on every read.
std::unique_ptr<KeySource> make_stdin_keys();

// The pause after which a lone ESC from a terminal counts as Esc.
inline constexpr std::chrono::milliseconds lone_esc_pause{50};

}  // namespace kt::platform
