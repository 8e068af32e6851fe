// Declaring variables: appends packed entries to a module's variable table
// and reserves their storage in its data area, giving back each one's
// handle. The program's globals, the record buffers of its files (a GROUP
// whose fields are variables inside it), constants, pictures and screen
// fields are declared this way before the run starts.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "runtime/values/types.h"
#include "runtime/values/values.h"

namespace kt::values {

// The type of a variable: its type code (21 to 28) and its own bytes.
struct VarType {
  std::uint8_t code = 0;
  std::uint16_t length = 0;  // GROUP and STRING
  std::uint8_t i = 0, d = 0;  // DECIMAL
  Handle picture = handle::invalid;  // picture string

  static VarType byte() { return {code::byte_var, 1}; }
  static VarType short_() { return {code::short_var, 2}; }
  static VarType long_() { return {code::long_var, 4}; }
  static VarType real() { return {code::real_var, 8}; }
  static VarType decimal(int i, int d);
  static VarType string(int n) { return {code::string_var, static_cast<std::uint16_t>(n)}; }
  static VarType group(int n) { return {code::group, static_cast<std::uint16_t>(n)}; }
  // A picture string of the picture constant `pic` (w characters).
  static VarType picture_string(Handle pic, int w) { return {code::picture_var, static_cast<std::uint16_t>(w), 0, 0, pic}; }
  // The type of a record field from the field type code its data file
  // carries (1 LONG, 2 REAL, 3 STRING, 4 SHORT, 5 BYTE, 8 DECIMAL); any other
  // code is taken as a STRING of the field's length.
  static VarType of_field(std::uint8_t field_type, std::uint16_t length, int digits = 0, int places = 0);

  std::size_t storage() const;
};

// A screen field entry as the screens declare it.
struct ScreenFieldSpec {
  std::uint8_t colour = 0x07;
  std::uint8_t row = 1, col = 1;  // within the screen, 1-based
  std::uint8_t length = 0;        // plain fields
  Handle picture = handle::invalid;  // fields with picture
  Handle group = handle::invalid;    // an enclosing repeat group
};

class Declarations {
 public:
  // Appends to module `m`; a table shorter than `header_bytes` is first
  // padded with zeros (the table header comes first).
  Declarations(Values& v, ModuleId m, std::size_t header_bytes = 0);

  // A variable with its own storage at the end of the data area.
  Handle variable(const VarType& t);
  // A variable over storage at a given data offset (a field inside a record
  // buffer, an array over a string).
  Handle variable_at(const VarType& t, std::uint32_t data_offset);
  // An array of `element`, one upper bound per dimension, strides from the
  // element size (the last dimension varying fastest), at its own storage or
  // at a given offset.
  Handle array(const VarType& element, std::span<const std::uint16_t> bounds);
  Handle array_at(const VarType& element, std::span<const std::uint16_t> bounds, std::uint32_t data_offset);

  Handle byte_constant(std::uint8_t value);
  Handle short_constant(std::int16_t value);
  Handle long_constant(std::int32_t value);
  Handle real_constant(double value);
  Handle decimal_constant(double value);
  Handle string_constant(std::string_view text);
  // A picture constant holding a coded picture (see picture.h).
  Handle picture_constant(std::span<const std::uint8_t> coded);

  Handle screen_field(const ScreenFieldSpec& f);          // code 11
  Handle screen_picture_field(const ScreenFieldSpec& f);  // code 12
  // A by-reference parameter slot and the 16-byte argument record it names
  // (all ones: no argument).
  Handle parameter_slot(std::uint8_t required_type = 0);

  // Any other entry, as given bytes (declarations that are not operands).
  Handle raw_entry(std::span<const std::uint8_t> bytes);
  // Storage only: reserves n bytes (filled with `fill`) and gives the offset.
  std::uint32_t reserve(std::size_t n, std::uint8_t fill = 0);

  // The data offset of a variable's value.
  std::uint32_t data_offset(Handle h) const;

 private:
  Handle append(std::span<const std::uint8_t> bytes);
  Handle handle_at(std::size_t offset) const;

  Values& v_;
  ModuleId m_;
};

// A record buffer in a module's data area: a GROUP over the whole record
// whose fields are variables inside it. The file engine reads and writes the
// record's bytes (Values::bytes) once every variable is declared.
class RecordBuffer {
 public:
  // Reserves `length` bytes, blank-filled, and declares the GROUP over them.
  RecordBuffer(Declarations& decl, std::uint16_t length);

  Handle group() const { return group_; }
  std::uint32_t offset() const { return offset_; }
  std::uint16_t length() const { return length_; }
  // A field `at` bytes into the record.
  Handle field(const VarType& t, std::uint16_t at);

 private:
  Declarations& decl_;
  std::uint32_t offset_;
  std::uint16_t length_;
  Handle group_;
};

}  // namespace kt::values
