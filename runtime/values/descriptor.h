// The value descriptor: one operand decoded from its handle, and the
// argument record by which a parameter slot or the argument stack names an
// operand of another context.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "runtime/values/types.h"

namespace kt::values {

using ModuleId = std::uint16_t;
inline constexpr ModuleId global_module = 0;
inline constexpr ModuleId no_module = 0xFFFF;

// Where a value lies outside a variable table: in the data area of a module,
// or in an element of one of the value stacks (an argument passed by value).
enum class Space : std::uint16_t {
  long_stack = 0xFFF0,
  real_stack = 0xFFF1,
  string_stack = 0xFFF2,
  none = 0xFFFF,
};
// A module's data area is the space whose number is the module id.
constexpr Space data_space(ModuleId m) { return static_cast<Space>(m); }

struct ValueRef {
  Space space = Space::none;
  std::uint32_t offset = 0;  // byte offset in a data area, element index in a stack
  bool operator==(const ValueRef&) const = default;
};

// An argument record: the operand's entry, its value and the module (table
// and data area) the entry belongs to. In a data area it takes 16 bytes; a
// record of all ones means that no argument was passed.
struct ArgumentRecord {
  static constexpr std::int32_t none = -1;
  std::int32_t entry = none;  // entry offset, or -2, -3, -4 for a value on a stack
  ModuleId module = no_module;
  ValueRef value;

  static constexpr std::size_t bytes = 16;
  // Layout in a data area.
  static constexpr std::size_t at_entry = 0;   // 16-bit, 0xFFFF none
  static constexpr std::size_t at_module = 2;  // 16-bit
  static constexpr std::size_t at_space = 4;   // 16-bit
  static constexpr std::size_t at_offset = 6;  // 32-bit

  bool passed() const { return entry != none; }
  void encode(std::uint8_t* out) const;
  static ArgumentRecord decode(const std::uint8_t* in);
  static void encode_none(std::uint8_t* out);
  bool operator==(const ArgumentRecord&) const = default;
};

struct Descriptor {
  // Leaves `value` unset: for descriptors that name their value by address
  // (every handle decodes to one), so that making one costs no clearing of
  // the inline value.
  struct NoValue {};
  static constexpr NoValue no_value{};

  Descriptor() : value{} {}
  explicit Descriptor(NoValue) {}

  std::uint8_t cls = 0;
  std::uint8_t type_code = 0;    // the entry's type code (0 for the stack tops)
  std::int32_t entry = -1;       // entry offset, or the special handle (-2 to -5)
  ModuleId module = no_module;   // the table and data area the entry belongs to
  std::uint16_t length = 0;
  const std::uint8_t* picture = nullptr;  // the coded picture, or none
  // Screen fields: 1-based display position, attribute, rows; `on_screen`
  // says that the field belongs to the open screen.
  std::uint8_t row = 0, col = 0, attr = 0, rows = 1;
  bool on_screen = false;
  std::uint8_t i = 0, d = 0;
  std::uint8_t* addr = nullptr;  // classes 1, 4, 7, 9, 11, 15, 17 (and arrays' elements)
  std::array<std::uint8_t, 257> value;  // classes 0, 2, 5, 8, 10, 12
};

}  // namespace kt::values
