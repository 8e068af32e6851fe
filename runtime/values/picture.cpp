/*
 * Formats numbers through coded pictures, reads shown characters back as number text, and builds
 * the picture of a counter. In a numeric picture the digit positions take the digits, the last of
 * them the fraction, and the other positions hold literals. Formatting fills exactly the picture's
 * width in the caller's buffer and reports a number that does not fit by asterisks, not by a
 * return value. Reading back skips the literals and places the decimal point by the picture's
 * count of decimals, not by a '.' in the shown text.
 */
#include "runtime/values/picture.h"

#include <array>
#include <charconv>
#include <cmath>

#include "runtime/core/little_endian.h"

namespace kt::values {

std::uint16_t PictureView::kind_word() const { return le::get16(p_ + picture::kind_word); }

namespace {

// Pictures of kinds other than numeric and string (dates, times and the
// rest) are not used by these programs: they receive the number text as it
// stands, left-justified.
void format_plain(PictureView p, double value, std::uint8_t* out) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 14);
  const auto n = static_cast<std::size_t>(r.ptr - buf);
  // Text longer than the picture is cut at the right, with no asterisks to show it.
  for (std::size_t k = 0; k < p.width(); ++k) out[k] = k < n ? static_cast<std::uint8_t>(buf[k]) : ' ';
}

void fill_all(std::uint8_t* out, std::size_t w, std::uint8_t c) {
  for (std::size_t k = 0; k < w; ++k) out[k] = c;
}

}  // namespace

void format_picture(PictureView p, double value, std::uint8_t* out) {
  const std::size_t w = p.width();
  if (!p.is_numeric()) return format_plain(p, value, out);
  if (!std::isfinite(value)) return fill_all(out, w, '*');
  const int d = p.decimals();
  std::array<char, 400> text{};
  // Rounding happens here, before any width check: 9.996 with two decimals becomes "10.00" and
  // needs two integer positions. The sign is left out and placed at the end.
  auto r = std::to_chars(text.data(), text.data() + text.size(), std::fabs(value), std::chars_format::fixed, d);
  // The largest double has 309 integer digits, so the buffer overflows only when such a value
  // meets a high count of decimals.
  if (r.ec != std::errc{}) return fill_all(out, w, '*');
  const char* end = r.ptr;
  const char* point = text.data();
  while (point < end && *point != '.') ++point;
  const char* int_begin = text.data();
  while (int_begin < point && *int_begin == '0') ++int_begin;  // no leading zeros
  const auto int_len = static_cast<std::size_t>(point - int_begin);
  // Zero is judged on the rounded digits: with two decimals, -0.004 counts as zero, so it can show
  // as blanks and gets no minus sign.
  bool is_zero = int_len == 0;
  for (const char* q = point; q < end; ++q)
    if (*q >= '1' && *q <= '9') is_zero = false;
  if ((p.kind_word() & picture::zero_blank) && is_zero) return fill_all(out, w, ' ');

  std::size_t digit_positions = 0;
  for (std::size_t k = 0; k < w; ++k)
    if (p.is_digit(k)) ++digit_positions;
  const auto frac_positions = std::min(digit_positions, static_cast<std::size_t>(d));
  const std::size_t int_positions = digit_positions - frac_positions;
  // Both limits apply: the picture's stated maximum, and the digit positions left once the
  // fraction has taken its share.
  if (int_len > static_cast<std::size_t>(p.integer_digits()) || int_len > int_positions)
    return fill_all(out, w, '*');

  // Right to left: the fraction digits, then the integer digits, then the
  // leading positions.
  const char* frac = point < end ? point + 1 : end;
  std::size_t frac_left = frac_positions;
  std::size_t int_left = int_len;
  bool previous_blank = false;  // the digit position to the left of a literal was blanked
  std::size_t first_shown = w;   // leftmost position holding a significant digit
  // With three digit positions, a '.' and two more, 12.5 is "12.50": '0' and '5' go in first, the
  // '.' is copied, then '2' and '1', and the leftmost position gets the fill or '0'.
  for (std::size_t k = w; k-- > 0;) {
    if (!p.is_digit(k)) {
      out[k] = p.char_at(k);
      continue;
    }
    if (frac_left > 0) {
      --frac_left;
      out[k] = static_cast<std::uint8_t>(frac + frac_left < end ? frac[frac_left] : '0');
    } else if (int_left > 0) {
      out[k] = static_cast<std::uint8_t>(int_begin[--int_left]);
      first_shown = k;
    } else {
      out[k] = (p.kind_at(k) & picture::leading_blank) ? p.fill() : '0';
    }
  }
  // A literal between blanked leading digit positions is blanked too
  // ("ZZZ,ZZ9" shows 5 as six blanks and "5").
  for (std::size_t k = 0; k < w; ++k) {
    if (p.is_digit(k)) {
      // Starts out false, so a literal ahead of the first digit position stays visible.
      previous_blank = out[k] == p.fill() && k < first_shown;
    } else if (previous_blank && k < first_shown) {
      out[k] = p.fill();
    }
  }
  if (std::signbit(value) && !is_zero) {
    // The sign goes into the blank just left of the number.
    std::size_t k = first_shown == w ? w : first_shown;
    while (k > 0 && out[k - 1] != p.fill()) --k;
    // In "ZZ9", -5 becomes " -5", but -123 leaves no blank for the sign and shows as asterisks.
    // For -0.5 no integer digit was placed, so the search starts at the right end and walks over
    // the zero before the point.
    if (k == 0 || out[k - 1] != p.fill()) return fill_all(out, w, '*');
    out[k - 1] = '-';
  }
}

void deformat_picture(PictureView p, TextView shown, TextBuf& out) {
  out.clear();
  const std::size_t w = p.width();
  if (!p.is_numeric()) {
    out.assign(TextView{shown.data, std::min(shown.size, w)});
    return;
  }
  bool negative = false;
  std::size_t digits = 0;
  for (std::size_t k = 0; k < w; ++k)
    if (p.is_digit(k)) ++digits;
  const auto frac = std::min(digits, static_cast<std::size_t>(p.decimals()));
  TextBuf body;
  for (std::size_t k = 0; k < w; ++k) {
    const std::uint8_t c = k < shown.size ? shown[k] : ' ';
    // A minus counts wherever it stands, also on a digit position, which then reads as 0: " -5"
    // through "ZZ9" gives "-005".
    if (c == '-') negative = true;
    if (!p.is_digit(k)) continue;
    // The point goes in once, just before the first fraction digit. With no decimals the size
    // never reaches this count inside the loop, so no point is written.
    if (body.size() == digits - frac) body.push_back('.');
    body.push_back(c >= '0' && c <= '9' ? c : '0');
  }
  if (negative) out.push_back('-');
  const TextView b = body.view();
  for (std::size_t k = 0; k < b.size; ++k) out.push_back(b[k]);
}

// The width is stored in one byte, so w must lie between 0 and 255. With w = 4, 7 shows as three
// blanks and "7".
std::vector<std::uint8_t> counter_picture(int w, bool zero_blank) {
  const auto uw = static_cast<std::size_t>(w);
  std::vector<std::uint8_t> c(picture::coded_size(uw), 0);
  c[picture::width] = static_cast<std::uint8_t>(w);
  le::put16(c.data() + picture::kind_word, zero_blank ? picture::zero_blank : 0);
  c[picture::integer_digits] = static_cast<std::uint8_t>(w);
  c[picture::decimals] = 0;
  c[picture::fill] = ' ';
  for (std::size_t k = 0; k < uw; ++k) {
    c[picture::positions + 2 * k] = '9';
    c[picture::positions + 2 * k + 1] =
        static_cast<std::uint8_t>(picture::digit | (k + 1 < uw ? picture::leading_blank : 0));
  }
  return c;
}

}  // namespace kt::values
