#include "runtime/values/attributes.h"

namespace kt::values {

namespace {

constexpr std::uint8_t family_of(int c) {
  if (c <= 8) return 0;    // declarations
  if (c <= 12) return 1;   // screen items
  if (c <= 19) return 2;   // constants
  if (c <= 28) return 3;   // parameter slot and variables
  if (c <= 36) return 4;   // arrays
  if (c <= 43) return 5;   // file items
  if (c <= 48) return 6;   // report items
  return 7;                // screen structure items
}

constexpr std::uint8_t access_of(int c) {
  const bool rw = c == 10 || c == 11 || c == 12 || (c >= 20 && c <= 36) || c == 41 || c == 43 ||
                  (c >= 45 && c <= 48) || c == 56;
  if (rw) return access_read | access_write;
  if (c >= 13 && c <= 19) return access_read;
  return 0;
}

// Declarations and items that are not values.
constexpr std::uint8_t declaration_kind(int c) {
  switch (c) {
    case code::file: return kind::file;
    case code::key: return kind::key;
    case code::index: return kind::index;
    case code::memo_field: return kind::memo;
    default: return kind::other;
  }
}

constexpr std::uint8_t kind_of(int c) {
  if (c == code::parameter_slot) return kind::parameter;
  if (c >= 21 && c <= 28) return static_cast<std::uint8_t>(c - 20);
  if (c >= 29 && c <= 36) return static_cast<std::uint8_t>(c - 28);
  if (c >= 13 && c <= 19) return static_cast<std::uint8_t>(c - 11);
  if (c == code::screen_field || c == code::report_string) return kind::string;
  if (c == code::screen_picture_field || c == code::report_picture) return kind::picture;
  if (c == code::report_byte) return kind::byte;
  return declaration_kind(c);
}

constexpr std::array<Attribute, code::last + 1> make_table() {
  std::array<Attribute, code::last + 1> t{};
  for (int c = 0; c <= code::last; ++c)
    t[static_cast<std::size_t>(c)] = Attribute{kind_of(c), static_cast<std::uint8_t>(access_of(c) | family_of(c))};
  return t;
}

constexpr std::array<Attribute, code::last + 1> table = make_table();
constexpr Attribute none{0xFF, 0};

}  // namespace

const Attribute& attribute(std::uint8_t type_code) {
  return type_code <= code::last ? table[type_code] : none;
}

const std::array<Attribute, code::last + 1>& attribute_table() { return table; }

}  // namespace kt::values
