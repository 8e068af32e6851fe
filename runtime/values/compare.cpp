/*
 * Orders two operands, or tests one against zero or blank, giving -1, 0 or +1. The left class is
 * looked at first and then the right one, so that numbers meet as integers or as reals and two
 * texts end in the shared string comparison. Reading a stack operand pops it, so each path reads
 * an operand once, left before right.
 */
#include "runtime/values/compare.h"

#include <algorithm>

#include "runtime/values/convert.h"
#include "runtime/values/values.h"

namespace kt::values {

namespace {

int sign_of(double a, double b) { return a > b ? 1 : a < b ? -1 : 0; }
int sign_of(std::int32_t a, std::int32_t b) { return a > b ? 1 : a < b ? -1 : 0; }

}  // namespace

int compare_strings(const NationalConfig& national, TextView left, TextView right) {
  const std::size_t common = std::min(left.size, right.size);
  for (std::size_t k = 0; k < common; ++k) {
    std::uint8_t a = left[k], b = right[k];
    if (national.collate) {
      a = national.collation[a];
      b = national.collation[b];
    }
    if (a != b) return a > b ? 1 : -1;
  }
  const bool left_longer = left.size > right.size;
  const TextView& longer = left_longer ? left : right;
  // The tail does not go through the collation table. "AB" against "AB" plus byte 0x80 gives +1:
  // the extra byte reads as -128, below a blank, so the longer right side is the smaller.
  for (std::size_t k = common; k < longer.size; ++k) {
    // Signed: a character of 0x80 and above is less than a blank.
    const auto c = static_cast<std::int8_t>(longer[k]);
    if (c == ' ') continue;
    const int r = c > ' ' ? 1 : -1;
    return left_longer ? r : -r;
  }
  return 0;
}

int compare_values(Values& v, Descriptor& l, Descriptor& r) {
  if (l.cls <= cls::real_var) {
    // Read in its own statement because C++ leaves the order of evaluating arguments open, and two
    // stack operands must pop left first.
    const double a = real_of(v, l);
    return sign_of(a, real_of(v, r));
  }
  if (cls::is_long(l.cls)) {
    const std::int32_t a = long_of(v, l);
    // Integers only when both sides are; LONG 2 against REAL 2.5 goes on to the next line and
    // gives -1.
    if (cls::is_numeric(r.cls) && r.cls >= cls::long_value) return sign_of(a, long_of(v, r));
    return sign_of(static_cast<double>(a), real_of(v, r));
  }
  if (l.cls <= cls::byte_var) {
    const std::int16_t a = short_of(v, l);
    if (cls::is_long(r.cls)) return sign_of(std::int32_t{a}, long_of(v, r));
    if (r.cls >= cls::short_value && r.cls <= cls::byte_var) return sign_of(std::int32_t{a}, std::int32_t{short_of(v, r)});
    return sign_of(static_cast<double>(a), real_of(v, r));
  }
  // Texts. A numeric right side makes it a comparison of numbers.
  if (cls::is_numeric(r.cls)) {
    const double a = real_of(v, l);
    return sign_of(a, real_of(v, r));
  }
  TextBuf lb, rb;
  const TextView a = text_of(v, l, lb);  // in place for 15 and 17, class 12 text otherwise
  const TextView b = text_of(v, r, rb);
  return compare_strings(v.core().national(), a, b);
}

int test_value(Values& v, Descriptor& s) {
  if (s.cls <= cls::real_var) return sign_of(real_of(v, s), 0.0);
  if (cls::is_long(s.cls)) return sign_of(long_of(v, s), 0);
  if (cls::is_numeric(s.cls)) return sign_of(std::int32_t{short_of(v, s)}, 0);
  // As a class 12 text: at most its first 255 characters.
  TextBuf buf;
  const TextView t = text_of(v, s, buf);
  const std::size_t n = std::min<std::size_t>(t.size, 255);
  for (std::size_t k = 0; k < n; ++k)
    if (t[k] != ' ') return 1;
  return 0;
}

}  // namespace kt::values
