// What procedure call and return and the control statements need of the
// run-time values: the current tables, operand decoding and moves through the
// conversion matrix, argument records of parameter slots, and the value and
// truth stacks. The values layer (or an adapter over it) implements it; tests
// implement it over a small model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "runtime/values/descriptor.h"
#include "runtime/values/types.h"

namespace kt::procs {

using values::Handle;

// A variable table and the data area that belongs to it: the global module
// or one procedure module of the values.
using Tables = values::ModuleId;

// The three value stacks that arguments and results use.
enum class ValueStack : std::uint8_t { longs = 0, reals = 1, strings = 2 };
inline constexpr std::size_t value_stack_count = 3;

// Call kinds: what the caller expects back.
enum class CallKind : std::uint8_t {
  procedure = 0,
  long_function = 1,
  real_function = 2,
  string_function = 3,
  temporary = 9,  // context pushed while an argument is decoded
};

// What decoding a source operand found.
struct SourceInfo {
  std::uint8_t type_code = 0;  // the entry's type code (0 for a value on a stack)
  bool writable = false;       // the type code's W access flag
};

class ValuePort {
 public:
  virtual ~ValuePort() = default;

  // The current procedure variable table and data area, against which
  // handles with bit 15 clear are resolved.
  virtual Tables current_tables() const = 0;
  virtual void make_current(Tables tables) = 0;
  // The bytes of a module's variable table and of its data area.
  virtual std::span<std::uint8_t> table_bytes(Tables tables) = 0;
  virtual std::span<std::uint8_t> data_bytes(Tables tables) = 0;

  // The bytes of the entry that a handle of 0 to 0x7FFF or with bit 15 set
  // names in the current context, from its type code to the end of its table.
  virtual std::span<const std::uint8_t> entry(Handle handle) const = 0;

  // The type code of the entry that `handle` finally names in the current
  // context, following a parameter slot's argument record and, for -5, the
  // record on top of the argument stack, without taking anything; 0 for a
  // value on a stack or an argument not passed.
  virtual std::uint8_t named_type(Handle handle) = 0;

  // Two operand descriptors that the port keeps between calls.
  // Decodes `handle` for writing in the current context.
  virtual void decode_destination(Handle handle) = 0;
  // Decodes `handle` for reading in the current context (-2, -3 and -4 are
  // popped when read; -5 pops its argument record now).
  virtual SourceInfo decode_source(Handle handle) = 0;
  // Moves the decoded source into the decoded destination through the
  // conversion matrix.
  virtual void move_source() = 0;
  // Moves an empty text (class 12 of length 0) into the decoded destination.
  virtual void move_empty_text() = 0;

  // Argument records of parameter slots of the current table.
  // All ones: the caller passed no argument.
  virtual void set_unpassed(Handle slot) = 0;
  // Copies the argument record of `from_slot` of `from` into `slot`'s.
  virtual void copy_argument_record(Handle from_slot, Tables from, Handle slot) = 0;
  // The record names the entry `argument` of `owner` (a declaration).
  virtual void refer_to_entry(Handle slot, Handle argument, Tables owner) = 0;
  // The record names the operand decoded last as the source, with `owner`.
  virtual void refer_to_source(Handle slot, Tables owner) = 0;
  // The record names element `index` (counted from the bottom) of a stack.
  virtual void refer_to_stack(Handle slot, ValueStack stack, std::size_t index) = 0;
  // Pushes the decoded source (a constant) onto the stack of its data kind
  // and reports which; false for a kind that has no stack (GROUP, DECIMAL,
  // picture), pushing nothing.
  virtual bool push_source(ValueStack& pushed) = 0;

  // Value stacks.
  virtual std::size_t depth(ValueStack stack) const = 0;
  virtual void drop(ValueStack stack, std::size_t count) = 0;
  virtual void push_long(std::int32_t value) = 0;
  virtual std::int32_t pop_long() = 0;  // 1002 when empty

  // The truth stack.
  virtual void push_truth(std::uint8_t value) = 0;
  virtual std::uint8_t pop_truth() = 0;  // 1007 when empty
  virtual std::size_t truth_depth() const = 0;
  virtual std::uint8_t top_truth() const = 0;  // only when not empty

  // The comparison result of the last COMPARE or TEST (-1, 0 or +1).
  virtual int comparison_result() const = 0;

  // Function results. `prepare_result` forms the result descriptor (a class 8
  // literal when `immediate`, 0 when `value` is -1, else the decoded operand)
  // and, for kinds 1 to 3, converts it to a LONG, REAL or STRING held by the
  // port; `push_result` pushes the held value onto the kind's stack.
  virtual void prepare_result(bool immediate, std::uint16_t value, CallKind kind) = 0;
  virtual void push_result(CallKind kind) = 0;

  // Operand statements used by the control patterns and by LOOP_STEP.
  virtual void assign(Handle source, Handle destination) = 0;
  virtual void compare_immediate(Handle operand, std::int16_t value) = 0;
  virtual void test(Handle operand) = 0;
  // The value class that decoding `handle` for reading gives.
  virtual std::uint8_t value_class(Handle handle) = 0;
  virtual std::int32_t read_long(Handle handle) = 0;
  virtual double read_real(Handle handle) = 0;
  // Stores through the conversion matrix (a class 5 or class 2 source).
  virtual void store_long(Handle handle, std::int32_t value) = 0;
  virtual void store_real(Handle handle, double value) = 0;
};

}  // namespace kt::procs
