#include "runtime/core/national.h"

namespace kt {

NationalConfig NationalConfig::defaults() {
  NationalConfig c;
  for (int i = 0; i < 256; ++i) c.collation[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  return c;
}

std::uint8_t NationalConfig::to_upper(std::uint8_t c) const {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 'a' + 'A');
  auto pos = lower_letters.find(static_cast<char>(c));
  if (pos != std::string::npos && pos < upper_letters.size()) return static_cast<std::uint8_t>(upper_letters[pos]);
  return c;
}

}  // namespace kt
