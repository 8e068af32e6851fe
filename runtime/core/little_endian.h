// Little-endian load and store of the integers, reals and text fields that
// the files, variable tables, data areas and value descriptors hold. Each
// comes in two forms: at a pointer, and at an offset into a span (checked
// against the span's end where the library checks).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kt::le {

inline std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t get64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(get32(p)) | (static_cast<std::uint64_t>(get32(p + 4)) << 32);
}
inline std::int16_t get_i16(const std::uint8_t* p) { return static_cast<std::int16_t>(get16(p)); }
inline std::int32_t get_i32(const std::uint8_t* p) { return static_cast<std::int32_t>(get32(p)); }
inline double get_real(const std::uint8_t* p) { return std::bit_cast<double>(get64(p)); }

inline void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v & 0xFF);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}
inline void put64(std::uint8_t* p, std::uint64_t v) {
  put32(p, static_cast<std::uint32_t>(v & 0xFFFFFFFFu));
  put32(p + 4, static_cast<std::uint32_t>(v >> 32));
}
inline void put_real(std::uint8_t* p, double v) { put64(p, std::bit_cast<std::uint64_t>(v)); }

// A 3-byte data offset as variable table entries hold it: one high byte,
// then a 16-bit low word (high * 65536 + low).
inline std::uint32_t get_offset3(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 16) | get16(p + 1);
}
inline void put_offset3(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>((v >> 16) & 0xFF);
  put16(p + 1, static_cast<std::uint16_t>(v & 0xFFFF));
}

// The same at offset `at` of a span.
inline std::uint8_t get8(std::span<const std::uint8_t> b, std::size_t at) { return b[at]; }
inline std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t at) { return get16(b.subspan(at, 2).data()); }
inline std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) { return get32(b.subspan(at, 4).data()); }
inline void put8(std::span<std::uint8_t> b, std::size_t at, std::uint8_t v) { b[at] = v; }
inline void put16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) { put16(b.subspan(at, 2).data(), v); }
inline void put32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) { put32(b.subspan(at, 4).data(), v); }

// A text field of `width` bytes, space-padded (or cut) to fit.
inline void put_text(std::span<std::uint8_t> b, std::size_t at, std::size_t width, std::string_view text) {
  for (std::size_t i = 0; i < width; ++i)
    b[at + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{' '};
}
inline std::string get_text(std::span<const std::uint8_t> b, std::size_t at, std::size_t width) {
  std::string s;
  s.reserve(width);
  for (std::size_t i = 0; i < width; ++i) s.push_back(static_cast<char>(b[at + i]));
  return s;
}

}  // namespace kt::le
