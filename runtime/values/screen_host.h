// What screen fields need from the open-screen stack: whether a field
// belongs to the open screen, where it is shown, and the display.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/display.h"
#include "runtime/values/descriptor.h"

namespace kt::values {

// A screen field's entry: the module whose table holds it and its offset.
struct FieldRef {
  ModuleId module = no_module;
  std::uint16_t offset = 0;
  const std::uint8_t* entry = nullptr;  // the entry's bytes (type code first)
};

struct FieldPlacement {
  int row = 1;           // 1-based display row: the open screen's top + the field's row - 1 (+ repetition)
  int col = 1;           // 1-based display column
  std::uint8_t attr = 0x07;  // the field's colour through the colour map
  int rows = 1;          // more than 1 for a field that spans several rows
};

class ScreenFieldHost {
 public:
  virtual ~ScreenFieldHost() = default;
  // Where the field is shown, when a screen is open and the field is one of
  // the open screen's fields; nothing otherwise.
  virtual std::optional<FieldPlacement> place_field(const FieldRef& field) = 0;
  // The display the fields read and write.
  virtual platform::Display& display() = 0;
};

}  // namespace kt::values
