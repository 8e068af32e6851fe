/*
 * Checks the conversion of dates to day numbers and back, and of times to hundredths of a second.
 * Day numbers run from 4 for 1 January 1801 to 109211 for 31 December 2099; outside that range
 * std_date gives -1 and date_parts gives no value.
 */
#include <gtest/gtest.h>

#include "runtime/core/std_date.h"

namespace kt {
namespace {

struct DateCase {
  int month, day, year;
  std::int32_t standard;
};

// 1900 has no 29 February, so 36221 and 36222 are neighbours; 2000 has one and spans 366 numbers.
constexpr DateCase valid_dates[] = {
    {1, 1, 1801, 4},       {1, 1, 1900, 36163},   {2, 28, 1900, 36221}, {3, 1, 1900, 36222},
    {12, 31, 1900, 36527}, {1, 1, 1901, 36528},   {2, 29, 1804, 1158},  {12, 31, 1804, 1464},
    {1, 1, 2000, 72687},   {12, 31, 2000, 73052}, {1, 1, 2001, 73053},  {12, 31, 2099, 109211},
};

TEST(StdDate, ValidDatesBothWays) {
  for (const auto& c : valid_dates) {
    SCOPED_TRACE(::testing::Message() << c.month << "/" << c.day << "/" << c.year);
    EXPECT_EQ(std_date(c.month, c.day, c.year), c.standard);
    auto parts = date_parts(c.standard);
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(*parts, (DateParts{c.year, c.month, c.day}));
  }
}

TEST(StdDate, TwoDigitYearsAreOfThe1900s) {
  EXPECT_EQ(std_date(1, 1, 0), 36163);
  EXPECT_EQ(std_date(1, 1, 99), std_date(1, 1, 1999));
}

TEST(StdDate, InvalidDatesGiveMinusOne) {
  const DateCase invalid[] = {
      {2, 30, 1990, -1}, {2, 29, 1900, -1}, {1, 1, 2100, -1}, {1, 1, 100, -1}, {12, 31, 1800, -1},
      {13, 1, 1990, -1}, {0, 1, 1990, -1},  {4, 31, 1990, -1}, {1, 0, 1990, -1}, {2, 29, 1999, -1},
  };
  for (const auto& c : invalid)
    EXPECT_EQ(std_date(c.month, c.day, c.year), -1) << c.month << "/" << c.day << "/" << c.year;
  EXPECT_FALSE(date_parts(3).has_value());
  EXPECT_FALSE(date_parts(109212).has_value());
}

TEST(StdDate, EveryValidDateRoundTrips) {
  // No day is 0, so the first pass cannot fail the check that neighbouring numbers give different
  // days.
  int previous_day = 0;
  for (std::int32_t n = 4; n <= 109211; ++n) {
    auto parts = date_parts(n);
    ASSERT_TRUE(parts.has_value()) << n;
    ASSERT_EQ(std_date(parts->month, parts->day, parts->year), n) << n;
    ASSERT_NE(parts->day, previous_day) << n;
    previous_day = parts->day;
  }
}

// Noon is 12 * 360000 + 1 = 4320001; midnight is 1, not 0.
TEST(StdTime, HundredthsSinceMidnightPlusOne) {
  EXPECT_EQ(std_time(0, 0, 0, 0), 1);
  EXPECT_EQ(std_time(12, 0, 0, 0), 4320001);
  EXPECT_EQ(std_time(23, 59, 59, 99), 8640000);
  EXPECT_EQ(std_time(24, 0, 0, 0), -1);
  EXPECT_EQ(std_time(0, 60, 0, 0), -1);
  EXPECT_EQ(std_time(0, 0, 60, 0), -1);
}

}  // namespace
}  // namespace kt
