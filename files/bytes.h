// Little-endian encode and decode helpers for on-disk integers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kt::files::le {

// None of these helpers checks the range: the caller's span must reach at plus the width of the
// value.
inline std::uint8_t get8(std::span<const std::uint8_t> b, std::size_t at) { return b[at]; }
inline std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
// Each byte is widened before the shift, so a top byte of 0x80 or more does not run into the sign
// bit of an int. The bytes 78 56 34 12 give 0x12345678.
inline std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
inline void put8(std::span<std::uint8_t> b, std::size_t at, std::uint8_t v) { b[at] = v; }
inline void put16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// The lowest byte goes first, the order get32 expects.
inline void put32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}
// A text field of `width` bytes, space-padded (or cut) to fit.
inline void put_text(std::span<std::uint8_t> b, std::size_t at, std::size_t width, std::string_view text) {
  for (std::size_t i = 0; i < width; ++i)
    b[at + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{' '};
}
// Padding is kept: "AB" written with width 4 comes back as "AB" and two spaces, so callers must
// trim before comparing.
inline std::string get_text(std::span<const std::uint8_t> b, std::size_t at, std::size_t width) {
  std::string s;
  s.reserve(width);
  for (std::size_t i = 0; i < width; ++i) s.push_back(static_cast<char>(b[at + i]));
  return s;
}

}  // namespace kt::files::le
