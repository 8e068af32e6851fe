#include "runtime/values/decimal.h"

#include <array>
#include <charconv>
#include <cmath>

#include "runtime/values/number_text.h"

namespace kt::values {

namespace {

constexpr std::uint8_t negative_nibble = 0x8;

// Room for the integer digits of the largest double, a point and up to 255
// decimal places.
constexpr std::size_t text_room = 640;

void put_nibble(std::uint8_t* out, std::size_t n, std::uint8_t v) {
  std::uint8_t& b = out[n / 2];
  if (n % 2 == 0)
    b = static_cast<std::uint8_t>((b & 0x0F) | (v << 4));
  else
    b = static_cast<std::uint8_t>((b & 0xF0) | (v & 0x0F));
}

std::uint8_t get_nibble(const std::uint8_t* in, std::size_t n) {
  return n % 2 == 0 ? static_cast<std::uint8_t>(in[n / 2] >> 4) : static_cast<std::uint8_t>(in[n / 2] & 0x0F);
}

}  // namespace

void pack_decimal(double value, int i, int d, std::uint8_t* out) {
  const std::size_t bytes = decimal_bytes(i, d);
  for (std::size_t k = 0; k < bytes; ++k) out[k] = 0;
  if (std::signbit(value)) put_nibble(out, 0, negative_nibble);
  if (!std::isfinite(value)) return;  // no digits to pack
  // The digits of "%+#0*.*f": the integer part zero-padded to at least i
  // digits, then d fraction digits.
  std::array<char, text_room> text{};
  auto r = std::to_chars(text.data(), text.data() + text.size(), std::fabs(value), std::chars_format::fixed, d);
  if (r.ec != std::errc{}) return;
  const char* end = r.ptr;
  const char* point = text.data();
  while (point < end && *point != '.') ++point;
  const auto int_len = static_cast<std::size_t>(point - text.data());
  const auto ui = static_cast<std::size_t>(i);
  std::size_t nib = 1;
  for (std::size_t k = 0; k < ui; ++k) {
    // Zero padding on the left when the integer part is shorter than i; the
    // low-order digits are the ones skipped when it is longer.
    char c = text[k];
    if (int_len < ui) c = k < ui - int_len ? '0' : text[k - (ui - int_len)];
    put_nibble(out, nib++, static_cast<std::uint8_t>(c - '0'));
  }
  const char* frac = point < end ? point + 1 : end;
  for (int k = 0; k < d; ++k) put_nibble(out, nib++, static_cast<std::uint8_t>(frac + k < end ? frac[k] - '0' : 0));
}

double decimal_to_real(const std::uint8_t* packed, int i, int d) {
  std::array<char, 520> text{};
  std::size_t n = 0;
  if (packed[0] & 0x80) text[n++] = '-';
  std::size_t nib = 1;
  for (int k = 0; k < i; ++k) text[n++] = static_cast<char>('0' + get_nibble(packed, nib++));
  bool any_fraction = false;
  const std::size_t point = n;
  text[n++] = '.';
  for (int k = 0; k < d; ++k) {
    const std::uint8_t v = get_nibble(packed, nib++);
    if (v != 0) any_fraction = true;
    text[n++] = static_cast<char>('0' + v);
  }
  if (!any_fraction) n = point;
  return read_decimal_number(text.data(), n);
}

}  // namespace kt::values
