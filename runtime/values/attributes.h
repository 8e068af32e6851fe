// The attribute table: for every type code 0 to 56 its data kind and its
// access flags.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/values/types.h"

namespace kt::values {

struct Attribute {
  std::uint8_t kind = 0;    // data kind (1 GROUP ... 8 picture, 9 and up declarations)
  std::uint8_t access = 0;  // 0x80 readable, 0x40 writable, low six bits the family

  bool readable() const { return (access & 0x80) != 0; }
  bool writable() const { return (access & 0x40) != 0; }
  std::uint8_t family() const { return access & 0x3F; }
};

inline constexpr std::uint8_t access_read = 0x80;
inline constexpr std::uint8_t access_write = 0x40;

// The attribute of a type code; codes beyond 56 have neither access bit.
const Attribute& attribute(std::uint8_t type_code);
// The whole table, indexed by type code.
const std::array<Attribute, code::last + 1>& attribute_table();

}  // namespace kt::values
