// Type codes of variable table entries, data kinds, value classes, handles,
// and the byte offsets of every entry layout.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kt::values {

// A variable handle: bit 15 selects the global table, otherwise the current
// procedure's; a handful of negative values name the tops of the stacks.
using Handle = std::uint16_t;

namespace handle {
inline constexpr Handle global_bit = 0x8000;
inline constexpr Handle offset_mask = 0x7FFF;
inline constexpr Handle invalid = 0xFFFF;        // -1
inline constexpr Handle long_top = 0xFFFE;       // -2: the LONG on top of the value stack
inline constexpr Handle real_top = 0xFFFD;       // -3: the REAL on top of the value stack
inline constexpr Handle string_top = 0xFFFC;     // -4: the STRING on top of the value stack
inline constexpr Handle argument_top = 0xFFFB;   // -5: an argument record from the argument stack
inline constexpr Handle invalid_low = 0xFFFA;    // -6
}  // namespace handle

// Type codes (the first byte of every variable table entry).
namespace code {
inline constexpr std::uint8_t source_module = 1;
inline constexpr std::uint8_t procedure = 7;
inline constexpr std::uint8_t screen_field_other = 10;
inline constexpr std::uint8_t screen_field = 11;
inline constexpr std::uint8_t screen_picture_field = 12;
inline constexpr std::uint8_t byte_constant = 13;
inline constexpr std::uint8_t short_constant = 14;
inline constexpr std::uint8_t long_constant = 15;
inline constexpr std::uint8_t real_constant = 16;
inline constexpr std::uint8_t decimal_constant = 17;
inline constexpr std::uint8_t string_constant = 18;
inline constexpr std::uint8_t picture_constant = 19;
inline constexpr std::uint8_t parameter_slot = 20;
inline constexpr std::uint8_t group = 21;
inline constexpr std::uint8_t byte_var = 22;
inline constexpr std::uint8_t short_var = 23;
inline constexpr std::uint8_t long_var = 24;
inline constexpr std::uint8_t real_var = 25;
inline constexpr std::uint8_t decimal_var = 26;
inline constexpr std::uint8_t string_var = 27;
inline constexpr std::uint8_t picture_var = 28;
inline constexpr std::uint8_t first_array = 29;  // 29 to 36: arrays of the kinds 21 to 28
inline constexpr std::uint8_t last_array = 36;
inline constexpr std::uint8_t file = 37;
inline constexpr std::uint8_t key = 39;
inline constexpr std::uint8_t index = 40;
inline constexpr std::uint8_t memo_field = 41;
inline constexpr std::uint8_t dos_file = 42;
inline constexpr std::uint8_t file_text = 43;
inline constexpr std::uint8_t report = 44;
inline constexpr std::uint8_t report_text = 45;
inline constexpr std::uint8_t report_byte = 46;
inline constexpr std::uint8_t report_string = 47;
inline constexpr std::uint8_t report_picture = 48;
inline constexpr std::uint8_t screen = 49;
inline constexpr std::uint8_t multi_row_field = 55;
inline constexpr std::uint8_t screen_picture_field2 = 56;
inline constexpr std::uint8_t last = 56;
}  // namespace code

// Data kinds of the attribute table (the key engine encodes by them).
namespace kind {
inline constexpr std::uint8_t parameter = 0;
inline constexpr std::uint8_t group = 1;
inline constexpr std::uint8_t byte = 2;
inline constexpr std::uint8_t short_ = 3;
inline constexpr std::uint8_t long_ = 4;
inline constexpr std::uint8_t real = 5;
inline constexpr std::uint8_t decimal = 6;
inline constexpr std::uint8_t string = 7;
inline constexpr std::uint8_t picture = 8;
inline constexpr std::uint8_t other = 9;  // declarations and items without a kind of their own
inline constexpr std::uint8_t file = 19;
inline constexpr std::uint8_t key = 21;
inline constexpr std::uint8_t index = 24;
inline constexpr std::uint8_t memo = 25;
}  // namespace kind

// Value classes: the rows and columns of the conversion matrix.
namespace cls {
inline constexpr std::uint8_t decimal_value = 0;
inline constexpr std::uint8_t decimal_var = 1;
inline constexpr std::uint8_t real_value = 2;
inline constexpr std::uint8_t real_stack = 3;
inline constexpr std::uint8_t real_var = 4;
inline constexpr std::uint8_t long_value = 5;
inline constexpr std::uint8_t long_stack = 6;
inline constexpr std::uint8_t long_var = 7;
inline constexpr std::uint8_t short_value = 8;
inline constexpr std::uint8_t short_var = 9;
inline constexpr std::uint8_t byte_value = 10;
inline constexpr std::uint8_t byte_var = 11;
inline constexpr std::uint8_t string_value = 12;
inline constexpr std::uint8_t string_stack = 13;
inline constexpr std::uint8_t screen_field = 14;
inline constexpr std::uint8_t string_var = 15;
inline constexpr std::uint8_t screen_picture = 16;
inline constexpr std::uint8_t picture_string = 17;
inline constexpr std::size_t count = 18;

constexpr bool is_decimal(int c) { return c == 0 || c == 1; }
constexpr bool is_real(int c) { return c >= 2 && c <= 4; }
constexpr bool is_long(int c) { return c >= 5 && c <= 7; }
constexpr bool is_short(int c) { return c == 8 || c == 9; }
constexpr bool is_byte(int c) { return c == 10 || c == 11; }
constexpr bool is_numeric(int c) { return c >= 0 && c <= 11; }
constexpr bool is_picture(int c) { return c == 16 || c == 17; }
}  // namespace cls

// Entry layouts: byte offsets from the start of an entry (offset 0 is the
// type code).
namespace entry {
inline constexpr std::size_t data_offset = 1;     // 3-byte data offset of a variable
inline constexpr std::size_t constant_value = 1;  // the value of constants 13 to 17, the picture of 19
inline constexpr std::size_t string_const_length = 1;
inline constexpr std::size_t string_const_text = 2;
inline constexpr std::size_t kind_bytes = 4;        // length, digits or picture handle of 21 to 28
inline constexpr std::size_t array_dims = 4;        // 3-byte offset of an array's dimension record
inline constexpr std::size_t array_kind_bytes = 7;  // the kind's own bytes in 29 to 36
inline constexpr std::size_t param_required = 1;    // required type code of a parameter slot
inline constexpr std::size_t param_record = 2;      // 3-byte offset of its argument record
inline constexpr std::size_t memo_length = 4;       // 16-bit
inline constexpr std::size_t file_text_length = 4;  // byte
inline constexpr std::size_t report_text_length = 10;  // 16-bit
inline constexpr std::size_t report_string_length = 6;  // byte
inline constexpr std::size_t report_picture = 6;        // 16-bit picture handle
// Screen fields (10, 11, 12, 55, 56).
inline constexpr std::size_t field_flags = 1;
inline constexpr std::size_t field_colour = 4;
inline constexpr std::size_t field_row = 5;
inline constexpr std::size_t field_col = 6;
inline constexpr std::size_t field_group = 7;          // 16-bit handle of a repeat group or 0xFFFF
inline constexpr std::size_t field_length = 9;         // byte, code 11
inline constexpr std::size_t field_picture = 9;        // 16-bit picture handle, code 12
inline constexpr std::size_t field_bound = 10;         // 3-byte offset of the bound variable, code 11
inline constexpr std::size_t other_field_length = 19;  // byte, code 10
inline constexpr std::size_t other_field_bound = 20;   // code 10
inline constexpr std::size_t multi_row_count = 19;     // rows of a code 55 field
inline constexpr std::size_t field2_picture = 13;      // 16-bit picture handle, code 56
inline constexpr std::uint8_t field_bound_flag = 0x20;

// Entry sizes as the declarations write them.
inline constexpr std::size_t group_size = 8;
inline constexpr std::size_t scalar_var_size = 4;
inline constexpr std::size_t decimal_var_size = 6;
inline constexpr std::size_t string_var_size = 5;
inline constexpr std::size_t picture_var_size = 6;
inline constexpr std::size_t array_head_size = 7;
inline constexpr std::size_t param_slot_size = 5;
inline constexpr std::size_t screen_field_size = 13;
inline constexpr std::size_t screen_field_other_size = 23;
inline constexpr std::size_t screen_field2_size = 15;
}  // namespace entry

// The dimension record: a count byte, then per dimension the 16-bit upper
// bound and the 16-bit stride.
namespace dims {
inline constexpr std::size_t count = 0;
inline constexpr std::size_t first = 1;
inline constexpr std::size_t pair_size = 4;
inline constexpr std::size_t bound = 0;
inline constexpr std::size_t stride = 2;
}  // namespace dims

// A value stack block may not grow past this many bytes.
inline constexpr std::size_t stack_limit_bytes = 65519;

}  // namespace kt::values
