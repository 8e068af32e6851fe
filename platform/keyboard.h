// The keyboard: bytes from standard input (a terminal in raw mode, or a pipe)
// decoded into BIOS key words (scan code in the high byte, character in the
// low byte).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kt::platform {

using KeyWord = std::uint16_t;

// Common BIOS key words.
namespace bios {
inline constexpr KeyWord esc = 0x011B;
inline constexpr KeyWord enter = 0x1C0D;
inline constexpr KeyWord ctrl_enter = 0x1C0A;
inline constexpr KeyWord keypad_enter = 0xE00D;
inline constexpr KeyWord backspace = 0x0E08;
inline constexpr KeyWord tab = 0x0F09;
inline constexpr KeyWord shift_tab = 0x0F00;
}  // namespace bios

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
  // True while bytes are held that may still start a longer sequence.
  bool pending() const;
  void flush_pending();

 private:
  std::vector<std::uint8_t> buf_;
  std::deque<KeyWord> keys_;
  void decode(bool at_end);
};

// Where keys come from.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // Wait at most timeout_ms (negative: forever) for a key. Returns nothing on
  // a timeout or when a signal interrupted the wait (the caller polls its
  // flags and calls again). At end of input every call yields Esc.
  virtual std::optional<KeyWord> read_key(int timeout_ms) = 0;
  // A key is waiting (does not block).
  virtual bool key_ready() = 0;
};

// Keys given in advance (tests): each string is decoded as terminal bytes.
// When they run out, every further read yields Esc, as at end of input.
class ScriptedKeys final : public KeySource {
 public:
  explicit ScriptedKeys(const std::string& bytes = {});
  void push(const std::string& bytes);
  std::optional<KeyWord> read_key(int timeout_ms) override;
  bool key_ready() override;
  int reads_at_end = 0;

 private:
  KeyDecoder decoder_;
};

// Standard input: a terminal is put in raw mode (ISIG kept, only Ctrl+C
// active) for the life of the object; a pipe is read as it is.
std::unique_ptr<KeySource> make_stdin_keys();

}  // namespace kt::platform
