// The value port over the run-time values: tables, decoding, argument
// records and stacks of `values::Values`, moves through its conversion
// matrix, its comparison and TEST.
#pragma once

#include "runtime/procs/value_port.h"
#include "runtime/values/descriptor.h"
#include "runtime/values/values.h"

namespace kt::procs {

class ValuesPort final : public ValuePort {
 public:
  explicit ValuesPort(values::Values& values) : values_(values) {}

  Tables current_tables() const override { return values_.current(); }
  void make_current(Tables tables) override { values_.set_current(tables); }
  std::span<std::uint8_t> table_bytes(Tables tables) override { return values_.module(tables).table; }
  std::span<std::uint8_t> data_bytes(Tables tables) override { return values_.module(tables).data; }
  std::span<const std::uint8_t> entry(Handle handle) const override;

  std::uint8_t named_type(Handle handle) override;

  void decode_destination(Handle handle) override;
  SourceInfo decode_source(Handle handle) override;
  void move_source() override;
  void move_empty_text() override;

  void set_unpassed(Handle slot) override;
  void copy_argument_record(Handle from_slot, Tables from, Handle slot) override;
  void refer_to_entry(Handle slot, Handle argument, Tables owner) override;
  void refer_to_source(Handle slot, Tables owner) override;
  void refer_to_stack(Handle slot, ValueStack stack, std::size_t index) override;
  bool push_source(ValueStack& pushed) override;

  std::size_t depth(ValueStack stack) const override;
  void drop(ValueStack stack, std::size_t count) override;
  void push_long(std::int32_t value) override { values_.push_long(value); }
  std::int32_t pop_long() override { return values_.pop_long(); }

  void push_truth(std::uint8_t value) override { values_.push_truth(value); }
  std::uint8_t pop_truth() override { return values_.pop_truth(); }
  std::size_t truth_depth() const override { return values_.truths().size(); }
  std::uint8_t top_truth() const override { return values_.truths().top(); }
  int comparison_result() const override { return values_.comparison(); }

  void prepare_result(bool immediate, std::uint16_t value, CallKind kind) override;
  void push_result(CallKind kind) override;

  void assign(Handle source, Handle destination) override;
  void compare_immediate(Handle operand, std::int16_t value) override;
  void test(Handle operand) override;
  std::uint8_t value_class(Handle handle) override;
  std::int32_t read_long(Handle handle) override;
  double read_real(Handle handle) override;
  void store_long(Handle handle, std::int32_t value) override;
  void store_real(Handle handle, double value) override;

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
