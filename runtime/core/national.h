// The national-language configuration the key engine and comparisons use:
// the collation flag and table and the lower/upper letter lists.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kt {

struct NationalConfig {
  // When set, text compares and key values go through the collation table.
  bool collate = false;
  std::array<std::uint8_t, 256> collation{};
  // Letters beyond ASCII and their upper-case forms, position by position.
  std::string lower_letters;
  std::string upper_letters;

  static NationalConfig defaults();
  std::uint8_t to_upper(std::uint8_t c) const;
};

}  // namespace kt
