/*
 * Turns a number into the characters of a picture and back, with one output character for each
 * picture position. Formatting drops the sign, rounds to a whole number and places the digits from
 * the right; reading gathers the digit positions from the left and skips the others.
 */
#include "runtime/screens/numeric_picture.h"

#include <cmath>

namespace kt::screens {

NumericPicture NumericPicture::counter(int w) {
  NumericPicture p;
  p.kind_word = picture_kind::zero_blank;
  p.integer_digits = w;
  p.fill = ' ';
  for (int i = 0; i < w; ++i) {
    const bool last = i == w - 1;
    p.positions.push_back({'9', static_cast<std::uint8_t>(picture_kind::digit | (last ? 0 : picture_kind::leading_blank))});
  }
  return p;
}

namespace {
bool is_digit_position(const PicturePosition& pos) {
  return (pos.kind & picture_kind::position_mask) == picture_kind::digit;
}
}  // namespace

std::string format_picture(const NumericPicture& p, double value) {
  const auto w = static_cast<std::size_t>(p.width());
  const double magnitude = std::fabs(std::round(value));
  // Tested after rounding, so 0.4 also shows as blanks.
  if ((p.kind_word & picture_kind::zero_blank) && magnitude == 0) return std::string(w, ' ');
  // The integer digits of the value, most significant first.
  std::string digits;
  if (magnitude < 1e18) {
    for (auto v = static_cast<unsigned long long>(magnitude); v > 0; v /= 10)
      digits.insert(digits.begin(), static_cast<char>('0' + v % 10));
  } else {
    // Nineteen nines stand for a value too large to convert, and overflow a picture of up to 18
    // integer digits into asterisks.
    digits.assign(19, '9');
  }
  if (static_cast<int>(digits.size()) > p.integer_digits) return std::string(w, '*');
  std::string out(w, static_cast<char>(p.fill));
  std::size_t next = digits.size();  // digits still to place, from the right
  for (std::size_t i = w; i-- > 0;) {
    const auto& pos = p.positions[i];
    if (!is_digit_position(pos)) {
      out[i] = static_cast<char>(pos.ch);
    } else if (next > 0) {
      out[i] = digits[--next];
    } else {
      // Positions left of the number: counter(4) shows 42 as two blanks and 42, as its first three
      // positions carry leading_blank.
      out[i] = (pos.kind & picture_kind::leading_blank) ? ' ' : '0';
    }
  }
  return out;
}

double read_picture(const NumericPicture& p, std::string_view cells) {
  double v = 0;
  for (std::size_t i = 0; i < p.positions.size() && i < cells.size(); ++i) {
    if (!is_digit_position(p.positions[i])) continue;
    const char c = cells[i];
    // A non-digit still takes up a decimal place: 4, blank, 2 reads as 402.
    v = v * 10 + (c >= '0' && c <= '9' ? c - '0' : 0);
  }
  return v;
}

}  // namespace kt::screens
