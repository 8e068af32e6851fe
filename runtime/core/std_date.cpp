/*
 * Converts dates to day numbers and back, and times of day to hundredths. Both date directions
 * count four-year blocks of 1461 days from 1801 and shift by one day after 1900, which has no 29
 * February; the two shifts must match or a round trip fails.
 */
#include "runtime/core/std_date.h"

#include <array>

namespace kt {

namespace {
constexpr std::array<int, 12> days_before = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr std::array<int, 12> month_length = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// 1900 is the one century year in range, and it is not a leap year.
bool is_leap(int y) { return y % 4 == 0 && y != 1900; }
int length_of(int m, int y) { return m == 2 && is_leap(y) ? 29 : month_length[static_cast<std::size_t>(m - 1)]; }
}  // namespace

std::int32_t std_date(int m, int d, int y) {
  if (y >= 0 && y < 100) y += 1900;
  if (y < 1801 || y >= 2100) return -1;
  if (m < 1 || m > 12 || d < 1 || d > length_of(m, y)) return -1;
  // The division drops the fraction: 1804 starts 3 * 1461 / 4 = 1095 days after 1801. 1 January
  // 1901 gives 36525 + 0 + 1 + 2 = 36528.
  std::int32_t n = (y - 1801) * 1461 / 4 + days_before[static_cast<std::size_t>(m - 1)] + d;
  n += y <= 1900 ? 3 : 2;
  if (m > 2 && is_leap(y)) n += 1;
  return n;
}

std::optional<DateParts> date_parts(std::int32_t n) {
  if (n < 4 || n > 109211) return std::nullopt;
  std::int32_t np = n < 36528 ? n - 4 : n - 3;
  int year = 1801 + 4 * (np / 1461);
  int r = np % 1461;
  int yday;
  // Day 1460 is 31 December of a leap year; 1460 / 365 = 4 would spill into the next block.
  if (r == 1460) {
    year += 3;
    yday = 365;
  } else {
    year += r / 365;
    yday = r % 365;
  }
  int month = 1;
  while (month <= 12 && yday >= length_of(month, year)) {
    yday -= length_of(month, year);
    ++month;
  }
  if (month > 12) return std::nullopt;
  return DateParts{year, month, yday + 1};
}

std::int32_t std_time(int h, int m, int s, int c) {
  if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || c < 0 || c > 99) return -1;
  return h * 360000 + m * 6000 + s * 100 + c + 1;
}

}  // namespace kt
