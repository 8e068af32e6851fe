/*
 * Checks the number helpers on their own, with no Values object: packed decimals, number text in
 * both directions and the narrowing to integers. The tests share no state and run through literal
 * cases. Doubles are compared exactly, so a result that is off by its last bit fails.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "runtime/values/decimal.h"
#include "runtime/values/number_text.h"

namespace kt::values {
namespace {

std::string hex(const std::uint8_t* p, std::size_t n) {
  std::string s;
  char b[4];
  for (std::size_t k = 0; k < n; ++k) {
    std::snprintf(b, sizeof b, k ? " %02X" : "%02X", p[k]);
    s += b;
  }
  return s;
}

// `i` counts the digits before the point and `d` those after it; `bytes` is the packed result as
// hex() prints it.
struct PackCase {
  double value;
  int i, d;
  const char* bytes;
};

TEST(Decimal, PackingThroughFixedText) {
  const PackCase cases[] = {
      {3.14159, 3, 2, "00 03 14"}, {-3.14159, 3, 2, "80 03 14"}, {3.14, 3, 2, "00 03 14"},
      {123, 5, 0, "00 01 23"},     {123456, 5, 0, "01 23 45"},   {0.005, 1, 2, "00 01"},
      {-7, 2, 0, "80 70"},         {99.999, 2, 2, "01 00 00"},   {0, 3, 2, "00 00 00"},
      {2.5, 1, 0, "02"},
  };
  for (const auto& c : cases) {
    std::uint8_t out[16];
    // A byte that the packing failed to write would show up as AA.
    std::fill(std::begin(out), std::end(out), 0xAA);
    pack_decimal(c.value, c.i, c.d, out);
    EXPECT_EQ(hex(out, decimal_bytes(c.i, c.d)), c.bytes) << c.value << " i=" << c.i << " d=" << c.d;
  }
}

TEST(Decimal, ReadingAsNearestReal) {
  const std::uint8_t pi[] = {0x00, 0x03, 0x14};
  const std::uint8_t neg[] = {0x80, 0x03, 0x14};
  const std::uint8_t whole[] = {0x01, 0x23, 0x45};
  const std::uint8_t bad[] = {0x0C, 0x12};  // a nibble that is no digit ends the number
  EXPECT_EQ(decimal_to_real(pi, 3, 2), 3.14);
  EXPECT_EQ(decimal_to_real(neg, 3, 2), -3.14);
  EXPECT_EQ(decimal_to_real(whole, 5, 0), 12345.0);
  EXPECT_EQ(decimal_to_real(bad, 2, 0), 0.0);
  EXPECT_EQ(decimal_bytes(3, 2), 3u);
  EXPECT_EQ(decimal_bytes(5, 0), 3u);
  EXPECT_EQ(decimal_bytes(4, 0), 3u);
}

TEST(Decimal, NonFiniteValuesKeepOnlyTheirSign) {
  std::uint8_t out[3];
  pack_decimal(-std::numeric_limits<double>::infinity(), 3, 2, out);
  EXPECT_EQ(hex(out, 3), "80 00 00");
  pack_decimal(std::nan(""), 3, 2, out);
  // The sign byte of a NaN is left unchecked; only the digits have to be zero.
  EXPECT_EQ(out[1], 0);
}

// The value with 15 digits loses its last one and moves to exponent form, while the one with 14 is
// written in full. Small values change form between 0.0001 and 1e-05.
TEST(NumberText, GeneralFormWith14Digits) {
  const std::pair<double, const char*> cases[] = {
      {0.1, "0.1"},        {1e20, "1e+20"},    {2.5, "2.5"}, {100, "100"}, {0.0001, "0.0001"},
      {0.00001, "1e-05"},  {1.0 / 3, "0.33333333333333"}, {12345678901234.0, "12345678901234"},
      {123456789012345.0, "1.2345678901234e+14"}, {-0.5, "-0.5"},
  };
  for (const auto& [v, text] : cases) {
    TextBuf b;
    real_text(v, b);
    EXPECT_EQ(b.view().str(), text) << v;
  }
  TextBuf b;
  // Written as a subtraction because 2147483648 does not fit an int.
  integer_text(-2147483647 - 1, b);
  EXPECT_EQ(b.view().str(), "-2147483648");
}

// The longest leading number counts, so "1e+" is 1 and "-2.5x" is -2.5. Words such as "inf" and
// hexadecimal forms are not numbers here, unlike in strtod.
TEST(NumberText, ParsedText) {
  const std::pair<const char*, double> cases[] = {
      {"  12.9  ", 12.9}, {"abc", 0}, {"", 0}, {"1E3", 1000}, {"-2.5x", -2.5}, {"+.5", 0.5},
      {"1e", 1},          {"1e+", 1}, {"inf", 0}, {"0x10", 0}, {"1e999", HUGE_VAL}, {"1e-999", 0},
      // Only the first 32 characters count.
      {"                                1", 0},
  };
  for (const auto& [text, v] : cases) EXPECT_EQ(parse_real(view_of(text)), v) << '"' << text << '"';
}

// Reading stops at the first character that is no digit, so "1E3" is 1, not 1000. A sign must
// touch its digits: "- 5" is 0.
TEST(NumberText, IntegerTextRule) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"  12.9  ", 12}, {"-7", -7}, {"abc", 0}, {"", 0}, {"1E3", 1}, {"+42abc", 42}, {"- 5", 0},
      {"4294967297", 1},  // wraps past 32 bits
  };
  for (const auto& [text, v] : cases) EXPECT_EQ(parse_integer(view_of(text)), v) << '"' << text << '"';
}

// The fraction goes first, then the low 31 or 15 bits are kept under the original sign. For -70000
// the low 15 bits are 28304, and 28304 - 32768 is -4464.
TEST(Narrowing, ThirtyOneAndFifteenBitRules) {
  EXPECT_EQ(rule31(2.9), 2);
  EXPECT_EQ(rule31(-2.9), -2);
  EXPECT_EQ(rule31(4294967296.0), 0);          // low 32 bits zero
  EXPECT_EQ(rule31(2147483653.0), 5);          // bit 31 from the sign
  EXPECT_EQ(rule31(-2147483653.0), -5);
  EXPECT_EQ(rule31(1e300), 0);                 // out of 64-bit range
  EXPECT_EQ(rule31(std::nan("")), 0);
  EXPECT_EQ(rule15(65536.0), 0);
  EXPECT_EQ(rule15(32767.0), 32767);
  EXPECT_EQ(rule15(-2.9), -2);
  EXPECT_EQ(rule15(70000.0), 4464);
  EXPECT_EQ(rule15(std::int32_t{70000}), 4464);
  EXPECT_EQ(rule15(std::int32_t{-70000}), -4464);
  EXPECT_EQ(rule15(std::int32_t{32767}), 32767);
  EXPECT_EQ(rule15(std::int32_t{-1}), -1);
  EXPECT_EQ(low8(300), 44);
  EXPECT_EQ(low8(-1), 255);
}

}  // namespace
}  // namespace kt::values
