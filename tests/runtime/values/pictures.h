// Coded pictures for the tests of the values and the screens.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/values/picture.h"

namespace kt::values::testing {

// "ZZZ,ZZ9.99": leading zeros blank except the units, two decimals.
inline std::vector<std::uint8_t> money_picture() {
  const std::string chars = "ZZZ,ZZ9.99";
  std::vector<std::uint8_t> c(picture::coded_size(chars.size()), 0);
  c[picture::width] = static_cast<std::uint8_t>(chars.size());
  c[picture::integer_digits] = 6;
  c[picture::decimals] = 2;
  c[picture::fill] = ' ';
  for (std::size_t k = 0; k < chars.size(); ++k) {
    const char ch = chars[k];
    std::uint8_t kind = 0;
    if (ch == 'Z') kind = picture::digit | picture::leading_blank;
    if (ch == '9') kind = picture::digit;
    c[picture::positions + 2 * k] = static_cast<std::uint8_t>(ch);
    c[picture::positions + 2 * k + 1] = kind;
  }
  return c;
}

}  // namespace kt::values::testing
