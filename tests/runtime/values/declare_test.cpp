/*
 * Checks that fields declared at fixed offsets of a record buffer are views of the buffer's bytes,
 * and that decoded operands can be traced back to where their values lie. Raw bytes put into an
 * old record are carried field by field into a new one with another layout, then compared as a
 * whole.
 */
#include "fixture.h"

#include "runtime/core/little_endian.h"
#include "runtime/values/convert.h"
#include "runtime/values/decimal.h"
#include "runtime/values/statements.h"

namespace kt::values {
namespace {

using testing::ValuesTest;

TEST_F(ValuesTest, RecordBuffersAreGroupsOverTheirFields) {
  // Two records as a conversion copies them: an old one and a new one with
  // its fields at other offsets.
  RecordBuffer old_rec(g, 12);
  const Handle old_state = old_rec.field(VarType::of_field(3, 2), 0);
  // Five digits packed into three bytes, at offsets 2 to 4.
  const Handle old_page = old_rec.field(VarType::of_field(8, 3, 5, 0), 2);
  const Handle old_age = old_rec.field(VarType::of_field(5, 1), 5);
  const Handle old_count = old_rec.field(VarType::of_field(1, 4), 6);
  RecordBuffer new_rec(g, 12);
  const Handle new_count = new_rec.field(VarType::long_(), 0);
  const Handle new_age = new_rec.field(VarType::byte(), 4);
  const Handle new_page = new_rec.field(VarType::decimal(5, 0), 5);
  const Handle new_state = new_rec.field(VarType::string(2), 8);
  // Four bytes from offset 10 would end at 14, past the 12 of the buffer, so the declaration is
  // refused.
  EXPECT_THROW(new_rec.field(VarType::long_(), 10), std::out_of_range);

  // The file engine fills the old record's bytes.
  auto bytes = v.bytes(global_module, old_rec.offset(), old_rec.length());
  // The packed bytes 00 01 23 hold 123, and 10 27 00 00 is 10000 with its low byte first.
  const std::uint8_t record[12] = {'U', 'T', 0x00, 0x01, 0x23, 42, 0x10, 0x27, 0, 0, ' ', ' '};
  std::copy(std::begin(record), std::end(record), bytes.begin());

  assign(v, old_state, new_state);
  assign(v, old_page, new_page);
  assign(v, old_age, new_age);
  assign(v, old_count, new_count);
  const auto out = v.bytes(global_module, new_rec.offset(), new_rec.length());
  const std::uint8_t expected[12] = {0x10, 0x27, 0, 0, 42, 0x00, 0x01, 0x23, 'U', 'T', ' ', ' '};
  EXPECT_TRUE(std::equal(out.begin(), out.end(), std::begin(expected)));
  // No field covers the last two bytes, so their blanks show that a buffer starts out blank.
  EXPECT_EQ(text_at(new_rec.group()).substr(8), "UT  ");
}

TEST_F(ValuesTest, ReferencesOfDecodedOperands) {
  const Handle l = p.variable(VarType::long_());
  Descriptor d = v.decode(l, Access::read);
  EXPECT_EQ(v.reference_of(d), (ValueRef{data_space(proc_module), p.data_offset(l)}));
  v.push_long(1);
  v.push_long(2);
  // The record names element 0, the 1 pushed first, and the reference must lead there although 2
  // is on top.
  v.push_argument(ArgumentRecord{-2, no_module, ValueRef{Space::long_stack, 0}});
  Descriptor s = v.decode(handle::argument_top, Access::read);
  EXPECT_EQ(v.reference_of(s), (ValueRef{Space::long_stack, 0}));
  // A value taken straight from the top of a stack has no lasting place, so its reference is the
  // empty one.
  EXPECT_EQ(v.reference_of(v.decode(handle::long_top, Access::read)), ValueRef{});
}

}  // namespace
}  // namespace kt::values
