// The run-time values as procedure call and return and the control
// statements see them: the current tables, operand decoding and moves through
// the conversion matrix, argument records of parameter slots, and the value
// and truth stacks, over `values::Values`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "runtime/values/descriptor.h"
#include "runtime/values/types.h"
#include "runtime/values/values.h"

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

class ValuesPort {
 public:
  explicit ValuesPort(values::Values& values) : values_(values) {}

  // The current procedure variable table and data area, against which
  // handles with bit 15 clear are resolved.
  Tables current_tables() const { return values_.current(); }
  void make_current(Tables tables) { values_.set_current(tables); }
  // The bytes of a module's variable table and of its data area.
  std::span<std::uint8_t> table_bytes(Tables tables) { return values_.module(tables).table; }
  std::span<std::uint8_t> data_bytes(Tables tables) { return values_.module(tables).data; }

  // The bytes of the entry that a handle of 0 to 0x7FFF or with bit 15 set
  // names in the current context, from its type code to the end of its table.
  std::span<const std::uint8_t> entry(Handle handle) const;

  // The type code of the entry that `handle` finally names in the current
  // context, following a parameter slot's argument record and, for -5, the
  // record on top of the argument stack, without taking anything; 0 for a
  // value on a stack or an argument not passed.
  std::uint8_t named_type(Handle handle);

  // Two operand descriptors that the port keeps between calls.
  // Decodes `handle` for writing in the current context.
  void decode_destination(Handle handle);
  // Decodes `handle` for reading in the current context (-2, -3 and -4 are
  // popped when read; -5 pops its argument record now).
  SourceInfo decode_source(Handle handle);
  // Moves the decoded source into the decoded destination through the
  // conversion matrix.
  void move_source();
  // Moves an empty text (class 12 of length 0) into the decoded destination.
  void move_empty_text();

  // Argument records of parameter slots of the current table.
  // All ones: the caller passed no argument.
  void set_unpassed(Handle slot);
  // Copies the argument record of `from_slot` of `from` into `slot`'s.
  void copy_argument_record(Handle from_slot, Tables from, Handle slot);
  // The record names the entry `argument` of `owner` (a declaration).
  void refer_to_entry(Handle slot, Handle argument, Tables owner);
  // The record names the operand decoded last as the source, with `owner`.
  void refer_to_source(Handle slot, Tables owner);
  // The record names element `index` (counted from the bottom) of a stack.
  void refer_to_stack(Handle slot, ValueStack stack, std::size_t index);
  // Pushes the decoded source (a constant) onto the stack of its data kind
  // and reports which; false for a kind that has no stack (GROUP, DECIMAL,
  // picture), pushing nothing.
  bool push_source(ValueStack& pushed);

  // Value stacks.
  std::size_t depth(ValueStack stack) const;
  void drop(ValueStack stack, std::size_t count);
  void push_long(std::int32_t value) { values_.push_long(value); }
  std::int32_t pop_long() { return values_.pop_long(); }  // 1002 when empty

  // The truth stack.
  void push_truth(std::uint8_t value) { values_.push_truth(value); }
  std::uint8_t pop_truth() { return values_.pop_truth(); }  // 1007 when empty
  std::size_t truth_depth() const { return values_.truths().size(); }
  std::uint8_t top_truth() const { return values_.truths().top(); }  // only when not empty

  // The comparison result of the last COMPARE or TEST (-1, 0 or +1).
  int comparison_result() const { return values_.comparison(); }

  // Function results. `prepare_result` forms the result descriptor (a class 8
  // literal when `immediate`, 0 when `value` is -1, else the decoded operand)
  // and, for kinds 1 to 3, converts it to a LONG, REAL or STRING held by the
  // port; `push_result` pushes the held value onto the kind's stack.
  void prepare_result(bool immediate, std::uint16_t value, CallKind kind);
  void push_result(CallKind kind);

  // Operand statements used by the control patterns and by LOOP_STEP.
  void assign(Handle source, Handle destination);
  void compare_immediate(Handle operand, std::int16_t value);
  void test(Handle operand);
  // The value class that decoding `handle` for reading gives.
  std::uint8_t value_class(Handle handle);
  std::int32_t read_long(Handle handle);
  double read_real(Handle handle);
  // Stores through the conversion matrix (a class 5 or class 2 source).
  void store_long(Handle handle, std::int32_t value);
  void store_real(Handle handle, double value);

 private:
  std::uint8_t* record_of(Tables tables, Handle slot);
  std::uint8_t type_named_by(const values::ArgumentRecord& record);
  void write_record(Handle slot, const values::ArgumentRecord& record);

  values::Values& values_;
  values::Descriptor source_;
  values::Descriptor destination_;
  values::Descriptor result_;
};

}  // namespace kt::procs
