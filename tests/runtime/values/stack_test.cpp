#include "fixture.h"

#include "runtime/values/statements.h"

namespace kt::values {
namespace {

using testing::ValuesTest;

TEST_F(ValuesTest, StacksStartWithTenAndGrowByHalf) {
  EXPECT_EQ(v.longs().capacity(), 10u);
  EXPECT_EQ(v.truths().capacity(), 20u);
  for (int k = 0; k < 11; ++k) v.push_long(k);
  EXPECT_EQ(v.longs().capacity(), 15u);
  for (int k = 0; k < 5; ++k) v.push_long(k);
  EXPECT_EQ(v.longs().capacity(), 22u);
  EXPECT_EQ(v.pop_long(), 4);
}

TEST_F(ValuesTest, StackBlockMayNotExceed65519Bytes) {
  // STRING elements of 256 bytes: 244 fit (capacity 244 after 10, 15, 22,
  // 33, 49, 73, 109, 163), the next growth would pass the limit.
  const std::uint8_t c = 'x';
  for (int k = 0; k < 244; ++k) v.push_string(&c, 1);
  EXPECT_EQ(v.strings().capacity(), 244u);
  EXPECT_HALTS(8, v.push_string(&c, 1));
  // LONG elements of 4 bytes: capacity 14053 is the last one under the limit.
  EXPECT_HALTS(8, for (int k = 0; k < 20000; ++k) v.push_long(k));
  for (int k = 0; k < 14053; ++k) v.push_long(k);
  EXPECT_EQ(v.longs().capacity(), 14053u);
}

TEST_F(ValuesTest, PoppingEmptyStacksHalts) {
  EXPECT_HALTS(1002, v.pop_long());
  EXPECT_HALTS(1003, v.pop_real());
  EXPECT_HALTS(1004, v.pop_string());
  EXPECT_HALTS(1005, v.pop_argument());
  EXPECT_HALTS(1006, v.pop_saved_tables());
  EXPECT_HALTS(1007, v.pop_truth());
  // Through the statements that take the tops.
  const Handle l = p.variable(VarType::long_());
  EXPECT_HALTS(1002, assign_from_long_top(v, l));
  EXPECT_HALTS(1003, assign(v, handle::real_top, l));
  EXPECT_HALTS(1004, assign_from_string_top(v, l));
  EXPECT_HALTS(1005, assign_from_argument(v, l));
  EXPECT_HALTS(1005, v.set_keep_on_top(true); assign_into_kept_argument(v, l));
  EXPECT_HALTS(1002, increment_long_top(v));
}

TEST_F(ValuesTest, StringStackKeepsAtMost255Characters) {
  std::vector<std::uint8_t> long_text(300, 'a');
  v.push_string(long_text.data(), long_text.size());
  const StringElem e = v.pop_string();
  EXPECT_EQ(e[0], 255);
}

}  // namespace
}  // namespace kt::values
