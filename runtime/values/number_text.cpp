/*
 * Turns numbers into text, text into numbers, and wide numbers into narrower integers. Both text
 * parsers pass their input through trim first, so they read the same window of characters;
 * parse_real then hands it to read_decimal_number, while parse_integer scans the digits itself.
 * The narrowing rules for doubles go through truncate64, then combine low bits of that result with
 * the sign of the original value. No state is kept between calls.
 */
#include "runtime/values/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace kt::values {

void real_text(double v, TextBuf& out) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 14);
  out.assign(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

void integer_text(std::int32_t v, TextBuf& out) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.assign(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

namespace {

constexpr std::size_t parse_limit = 32;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The characters a number is read from: at most the first 32, leading
// blanks moved off, trailing blanks removed.
struct Trimmed {
  char text[parse_limit + 1];
  std::size_t size = 0;
};

Trimmed trim(TextView t) {
  Trimmed r{};
  // The cut comes before the blanks are skipped, so leading blanks use up the window: 30 blanks
  // followed by "12345" leave only "12".
  std::size_t n = std::min(t.size, parse_limit);
  std::size_t b = 0;
  while (b < n && t[b] == ' ') ++b;
  while (n > b && t[n - 1] == ' ') --n;
  for (std::size_t i = b; i < n; ++i) r.text[r.size++] = static_cast<char>(t[i]);
  return r;
}

}  // namespace

double read_decimal_number(const char* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n && (p[i] == ' ' || p[i] == '\t')) ++i;
  bool negative = false;
  // from_chars takes no leading '+', so the sign is consumed here and applied on return.
  if (i < n && (p[i] == '+' || p[i] == '-')) negative = p[i++] == '-';
  const std::size_t start = i;
  std::size_t digits = 0;
  while (i < n && is_digit(p[i])) ++i, ++digits;
  if (i < n && p[i] == '.') {
    ++i;
    while (i < n && is_digit(p[i])) ++i, ++digits;
  }
  if (digits == 0) return 0.0;
  std::size_t end = i;
  // An exponent counts only when a digit follows it; for "12e+" the end stays before the 'e' and
  // the result is 12.
  if (i < n && (p[i] == 'e' || p[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < n && (p[j] == '+' || p[j] == '-')) ++j;
    if (j < n && is_digit(p[j])) {
      while (j < n && is_digit(p[j])) ++j;
      end = j;
    }
  }
  double v = 0.0;
  auto r = std::from_chars(p + start, p + end, v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone when it is out of range: a negative
    // exponent underflowed to 0, a positive one overflowed.
    const char* e = p + start;
    while (e < p + end && *e != 'e' && *e != 'E') ++e;
    v = e + 1 < p + end && e[1] == '-' ? 0.0 : std::numeric_limits<double>::infinity();
  }
  return negative ? -v : v;
}

double parse_real(TextView t) {
  Trimmed s = trim(t);
  return read_decimal_number(s.text, s.size);
}

std::int32_t parse_integer(TextView t) {
  Trimmed s = trim(t);
  // Only the part before the point counts and an exponent is not understood: "12.9" gives 12 and
  // "1e3" gives 1, where parse_real gives 1000.
  std::size_t n = 0;
  while (n < s.size && s.text[n] != '.') ++n;
  std::size_t i = 0;
  while (i < n && (s.text[i] == ' ' || s.text[i] == '\t')) ++i;
  bool negative = false;
  if (i < n && (s.text[i] == '+' || s.text[i] == '-')) negative = s.text[i++] == '-';
  // Digits beyond the 32-bit range wrap, as a plain multiply-and-add does.
  std::uint32_t v = 0;
  while (i < n && is_digit(s.text[i])) v = v * 10u + static_cast<std::uint32_t>(s.text[i++] - '0');
  if (negative) v = 0u - v;
  return static_cast<std::int32_t>(v);
}

std::int64_t truncate64(double v) {
  constexpr double limit = 9223372036854775808.0;  // 2^63
  // The negated test also catches NaN, for which both comparisons are false; casting such values
  // would be undefined.
  if (!(v > -limit && v < limit)) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::trunc(v));
}

std::int32_t rule31(double v) {
  const auto bits = static_cast<std::uint64_t>(truncate64(v));
  // Without this test -0.5, which truncates to 0 but has its sign bit set, would become
  // -2147483648. NaN and out-of-range values also end here as 0, since the low half of the
  // indefinite is zero.
  if ((bits & 0xFFFFFFFFu) == 0) return 0;
  std::uint32_t r = static_cast<std::uint32_t>(bits & 0x7FFFFFFFu);
  if (std::signbit(v)) r |= 0x80000000u;
  return static_cast<std::int32_t>(r);
}

std::int16_t rule15(double v) {
  const auto bits = static_cast<std::uint64_t>(truncate64(v));
  if ((bits & 0xFFFFu) == 0) return 0;
  auto r = static_cast<std::uint16_t>(bits & 0x7FFFu);
  if (std::signbit(v)) r = static_cast<std::uint16_t>(r | 0x8000u);
  return static_cast<std::int16_t>(r);
}

// Moves bit 31 to bit 15 with no test for zero low bits, so -65536 gives -32768 here but 0 in the
// double overload.
std::int16_t rule15(std::int32_t v) {
  const auto bits = static_cast<std::uint32_t>(v);
  auto r = static_cast<std::uint16_t>((bits & 0x7FFFu) | ((bits >> 16) & 0x8000u));
  return static_cast<std::int16_t>(r);
}

}  // namespace kt::values
