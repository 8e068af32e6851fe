// The value statements: moves, increments, comparisons, array access and
// the string functions, each on operands named by handles.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "runtime/values/descriptor.h"
#include "runtime/values/types.h"

namespace kt::values {

class Values;

// ASSIGN: the source decoded for reading, the destination for writing, the
// value moved through the conversion matrix.
void assign(Values& v, Handle source, Handle destination);
// ASSIGN_IMMEDIATE: a 16-bit literal into the destination.
void assign_immediate(Values& v, std::int16_t value, Handle destination);
// INCREMENT: ADD_TO with the literal 1.
void increment(Values& v, Handle destination);
// ADD_TO and SUBTRACT_FROM: LONG destinations in 32-bit and SHORT and BYTE
// destinations in 16-bit arithmetic (both wrapping), all others in REAL.
void add_to(Values& v, Descriptor& amount, Descriptor& destination);
void subtract_from(Values& v, Descriptor& amount, Descriptor& destination);

// COMPARE of two handles (right may be -5, the argument on top of the
// argument stack); COMPARE_IMMEDIATE with a 16-bit literal on the right.
void compare(Values& v, Handle left, Handle right);
void compare(Values& v, Descriptor& left, Descriptor& right);
void compare_immediate(Values& v, Handle left, std::int16_t value);
// TEST: the operand's sign as the comparison result, and onto the truth
// stack whether it is non-zero.
void test(Values& v, Handle operand);

// SUBSCRIPT: pushes the argument record of the chosen array element.
void subscript(Values& v, Handle array, std::span<const Handle> subscripts);

// The string functions: the operand's text upper-cased and padded or cut to
// `length` (its own length by default), pushed as a STRING; its length (the
// declared length of a STRING variable) and its length without trailing
// blanks, pushed as a LONG.
void upper_text(Values& v, Handle operand, std::optional<int> length = std::nullopt);
void text_length(Values& v, Handle operand);
void trimmed_length(Values& v, Handle operand);

// Shorthands with one operand fixed to a stack top.
void assign_from_long_top(Values& v, Handle destination);    // ASSIGN -2 into a handle
void assign_from_string_top(Values& v, Handle destination);  // ASSIGN -4 into a handle
void assign_from_argument(Values& v, Handle destination);    // ASSIGN -5 into a handle
void assign_to_long_top(Values& v, Handle source);           // a handle's value pushed as a LONG
// Assignments into the argument record on top of the argument stack, which
// stays there: from a handle, and from the record popped above it.
void assign_into_kept_argument(Values& v, Handle source);
void assign_argument_into_kept_argument(Values& v);
// The LONG on top of the value stack: add 1 in place; subtract a literal.
void increment_long_top(Values& v);
void subtract_from_long_top(Values& v, std::int16_t amount);

}  // namespace kt::values
