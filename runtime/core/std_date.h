// The standard date (days since 28 December 1800: 1 January 1801 is 4) and the
// standard time (hundredths of a second since midnight, plus 1).
#pragma once

#include <cstdint>
#include <optional>

namespace kt {

struct DateParts {
  int year, month, day;
  bool operator==(const DateParts&) const = default;
};

// -1 for an invalid date. A year below 100 means 1900 + year.
std::int32_t std_date(int month, int day, int year);
// Fails outside 4..109211.
std::optional<DateParts> date_parts(std::int32_t std_date);
// -1 for an hour above 23 or a minute or second above 59.
std::int32_t std_time(int hour, int minute, int second, int hundredths);

}  // namespace kt
