/*
 * Checks pictures in both directions: numbers formatted into fixed-width text, and shown text read
 * back as a plain number. The coded picture is a byte vector that PictureView reads in place, so
 * the vector has to outlive the view.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/little_endian.h"
#include "runtime/values/picture.h"
#include "tests/runtime/values/pictures.h"

namespace kt::values {
namespace {

// The buffer starts as question marks, so a position the formatter skips is visible in the result.
std::string format(const std::vector<std::uint8_t>& coded, double value) {
  PictureView p(coded.data());
  std::string out(p.width(), '?');
  format_picture(p, value, reinterpret_cast<std::uint8_t*>(out.data()));
  return out;
}

std::string deformat(const std::vector<std::uint8_t>& coded, const std::string& shown) {
  TextBuf b;
  deformat_picture(PictureView(coded.data()), view_of(shown), b);
  return b.view().str();
}

using testing::money_picture;

// Zero shows as blanks unless the second argument is false. Values are rounded before the width is
// checked.
TEST(Picture, CounterOfNineDigits) {
  const auto counter = counter_picture(9);
  const std::pair<double, const char*> cases[] = {
      {0, "         "},          {1, "        1"},  {41, "       41"}, {999999999, "999999999"},
      {1234567890, "*********"}, {41.6, "       42"}, {-5, "       -5"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(format(counter, value), text) << value;
  EXPECT_EQ(format(counter_picture(9, false), 0), "        0");
  EXPECT_EQ(format(counter_picture(6), 1234567), "******");
}

// A comma with no digit before it turns blank, and an overflow covers the literals as well.
TEST(Picture, LiteralsDecimalsAndLeadingBlanks) {
  const auto money = money_picture();
  EXPECT_EQ(format(money, 1234.5), "  1,234.50");
  EXPECT_EQ(format(money, 5), "      5.00");
  EXPECT_EQ(format(money, 0.25), "      0.25");
  EXPECT_EQ(format(money, 1234567), "**********");
}

// Blanks read as zeros, commas vanish and the sign moves to the front.
TEST(Picture, ReaderGivesThePlainNumberText) {
  const auto counter = counter_picture(9);
  EXPECT_EQ(deformat(counter, "       41"), "000000041");
  EXPECT_EQ(deformat(counter, "         "), "000000000");
  EXPECT_EQ(deformat(counter, "       -5"), "-000000005");
  EXPECT_EQ(deformat(money_picture(), "  1,234.50"), "001234.50");
}

TEST(Picture, StringPicturesAreRecognised) {
  auto coded = counter_picture(4);
  EXPECT_TRUE(PictureView(coded.data()).is_numeric());
  // Rewriting the kind word in place is enough to change what the view reports.
  le::put16(coded.data() + picture::kind_word, picture::kind_string);
  EXPECT_TRUE(PictureView(coded.data()).is_string());
}

}  // namespace
}  // namespace kt::values
