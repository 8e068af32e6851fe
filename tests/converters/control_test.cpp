// The conditional statements and the fixed patterns of the converters:
// counted loops, selections, two-way branches, loops over files and the
// record-copy loop, with the truth and LONG stacks as they must be between
// statements.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "converters/common/control_patterns.h"
#include "platform/signals.h"
#include "tests/runtime/procs/program_fixture.h"

namespace kt::testing {
namespace {

using control::Flow;
using control::LoopRange;
using control::when;

class ControlTest : public ::testing::Test {
 protected:
  ProgramRig p;
  control::Control& c = p.control;
};

struct CountedCase {
  const char* name;
  std::int32_t start, limit;
  std::optional<std::int32_t> step;
  std::vector<std::int32_t> passes;
  std::int32_t after;
};

TEST_F(ControlTest, CountedLoopRunsFromStartWhileNotPastTheLimit) {
  const std::vector<CountedCase> cases = {
      {"2 to 1", 2, 1, std::nullopt, {}, 2},
      {"2 to 5", 2, 5, std::nullopt, {2, 3, 4, 5}, 6},
      {"1 to 7 by 3", 1, 7, 3, {1, 4, 7}, 10},
      {"5 to 2 by -1", 5, 2, -1, {5, 4, 3, 2}, 1},
      {"3 to 3", 3, 3, std::nullopt, {3}, 4},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    ProgramRig q;
    Handle counter = q.globals.long_var();
    Handle start = q.globals.long_constant(k.start);
    Handle limit = q.globals.long_constant(k.limit);
    std::optional<Handle> step;
    if (k.step) step = q.globals.long_constant(*k.step);
    q.finish();
    std::vector<std::int32_t> seen;
    Flow f = control::counted_loop(
        q.control, [&] { q.port.assign(start, counter); }, LoopRange{counter, limit, step},
        [&] { seen.push_back(q.globals.long_at(counter)); });
    EXPECT_EQ(f, Flow::next);
    EXPECT_EQ(seen, k.passes);
    EXPECT_EQ(q.globals.long_at(counter), k.after);
    EXPECT_EQ(q.values.truths().size(), 0u);
  }
}

TEST_F(ControlTest, CountedLoopOverARealCounterStepsInReal) {
  Handle counter = p.globals.real_var(0.0);
  Handle start = p.globals.real_constant(0.5);
  Handle limit = p.globals.long_constant(2);
  Handle step = p.globals.real_constant(0.5);
  p.finish();
  std::vector<double> seen;
  control::counted_loop(
      c, [&] { p.port.assign(start, counter); }, LoopRange{counter, limit, step},
      [&] { seen.push_back(p.globals.real_at(counter)); });
  EXPECT_EQ(seen, (std::vector<double>{0.5, 1.0, 1.5, 2.0}));
  EXPECT_EQ(p.globals.real_at(counter), 2.5);
}

// The finish test looks at the stepped value, so a BYTE counter that wraps
// on its way past the limit still ends the loop.
TEST_F(ControlTest, CountedLoopOverAByteCounterEndsAtItsLimit) {
  Handle counter = p.globals.byte_var();
  Handle start = p.globals.long_constant(250);
  Handle limit = p.globals.long_constant(255);
  p.finish();
  std::vector<int> seen;
  control::counted_loop(
      c, [&] { p.port.assign(start, counter); }, LoopRange{counter, limit, std::nullopt}, [&] {
        seen.push_back(p.globals.byte_at(counter));
        return seen.size() > 10 ? Flow::leave : Flow::next;
      });
  EXPECT_EQ(seen, (std::vector<int>{250, 251, 252, 253, 254, 255}));
  EXPECT_EQ(p.globals.byte_at(counter), 0);  // 256 kept in 8 bits
}

// Leaving early and going on to the next pass leave nothing on the truth
// stack: the first-pass marker is gone after the first LOOP_STEP.
TEST_F(ControlTest, CountedLoopLeftEarlyLeavesTheTruthStackAsBefore) {
  Handle counter = p.globals.long_var();
  Handle start = p.globals.long_constant(2);
  Handle limit = p.globals.long_constant(30);
  p.finish();
  p.values.push_truth(1);  // whatever lies below stays
  std::vector<std::int32_t> seen;
  Flow f = control::counted_loop(c, [&] { p.port.assign(start, counter); }, LoopRange{counter, limit, std::nullopt},
                                 [&] {
                                   std::int32_t k = p.globals.long_at(counter);
                                   if (k == 3) return Flow::again;
                                   seen.push_back(k);
                                   return k == 5 ? Flow::leave : Flow::next;
                                 });
  EXPECT_EQ(f, Flow::next);
  EXPECT_EQ(seen, (std::vector<std::int32_t>{2, 4, 5}));
  ASSERT_EQ(p.values.truths().size(), 1u);
  EXPECT_EQ(p.values.truths().top(), 1);
}

// A selection on a key code: every path drops the selector once.
TEST_F(ControlTest, SelectionRunsTheMatchingBranchOrElseAndDropsTheSelector) {
  struct Case {
    std::int32_t key;
    bool with_else;
    const char* ran;
  };
  const std::vector<Case> cases = {
      {257, true, "enter"}, {256, true, "esc"}, {65, true, "else"}, {65, false, ""}, {256, false, "esc"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.key);
    p.values.push_long(99);  // something below the selector
    std::string ran;
    auto enter = when(257, [&] { ran = "enter"; });
    auto esc = when(256, [&] { ran = "esc"; });
    if (k.with_else) {
      control::select(c, [&] { p.values.push_long(k.key); }, [&] { ran = "else"; }, enter, esc);
    } else {
      control::select(c, [&] { p.values.push_long(k.key); }, control::Nothing{}, enter, esc);
    }
    EXPECT_EQ(ran, k.ran);
    ASSERT_EQ(p.values.longs().size(), 1u);
    EXPECT_EQ(p.values.pop_long(), 99);
    EXPECT_EQ(p.values.truths().size(), 0u);
  }
}

// The key loop of the opening screen: an endless loop around a selection
// whose branches return from the procedure.
TEST_F(ControlTest, BranchThatReturnsEndsTheEndlessLoop) {
  std::vector<std::int32_t> keys = {65, 66, 256};
  std::size_t next_key = 0;
  int tones = 0;
  Flow f = control::forever([&] {
    std::int32_t key = keys[next_key++];
    return control::select(
        c, [&] { p.values.push_long(key); }, [&] { ++tones; }, when(257, [&] { return Flow::returned; }),
        when(256, [&] { return Flow::returned; }));
  });
  EXPECT_EQ(f, Flow::returned);
  EXPECT_EQ(next_key, 3u);
  EXPECT_EQ(tones, 2);
  EXPECT_EQ(p.values.longs().size(), 0u);
}

TEST_F(ControlTest, NotOrAndTheConsumersOfTruthValues) {
  struct Case {
    std::uint8_t value;
    std::uint8_t not_gives;
    bool if_runs;
    bool if_false_runs;
  };
  const std::vector<Case> cases = {
      {0, 1, false, true},
      {1, 0, true, false},
      {control::first_pass, 0, false, false},  // the marker is no 1 for IF
      {2, 0, false, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(int{k.value});
    p.values.push_truth(k.value);
    c.NOT();
    EXPECT_EQ(p.values.pop_truth(), k.not_gives);
    p.values.push_truth(k.value);
    EXPECT_EQ(c.IF(), k.if_runs);
    p.values.push_truth(k.value);
    EXPECT_EQ(c.IF_FALSE(), k.if_false_runs);
    EXPECT_EQ(p.values.truths().size(), 0u);
  }
  p.values.push_truth(0);
  p.values.push_truth(1);
  c.OR();
  EXPECT_EQ(p.values.pop_truth(), 1);
  p.values.push_truth(0);
  p.values.push_truth(0);
  c.OR();
  EXPECT_EQ(p.values.pop_truth(), 0);
}

TEST_F(ControlTest, PushesFollowTheComparisonResult) {
  struct Case {
    std::int32_t left;
    std::int16_t right;
    std::uint8_t equal, not_equal, less, greater;
  };
  for (const auto& k : std::vector<Case>{{3, 3, 1, 0, 0, 0}, {2, 3, 0, 1, 1, 0}, {4, 3, 0, 1, 0, 1}}) {
    SCOPED_TRACE(k.left);
    for (int which = 0; which < 4; ++which) {
      p.values.push_long(k.left);
      p.port.compare_immediate(values::handle::long_top, k.right);
      if (which == 0) c.PUSH_EQUAL();
      if (which == 1) c.PUSH_NOT_EQUAL();
      if (which == 2) c.PUSH_LESS();
      if (which == 3) c.PUSH_GREATER();
      std::uint8_t want[] = {k.equal, k.not_equal, k.less, k.greater};
      EXPECT_EQ(p.values.pop_truth(), want[which]);
    }
  }
  EXPECT_EQ(p.values.longs().size(), 0u);
}

TEST_F(ControlTest, TwoWayBranchTakesThenOrElse) {
  Handle flag = p.globals.long_var(1);
  Handle zero = p.globals.long_var(0);
  p.finish();
  std::string ran;
  control::two_way(c, [&] { p.port.test(flag); }, [&] { ran += "then"; }, [&] { ran += "else"; });
  control::two_way(c, [&] { p.port.test(zero); }, [&] { ran += "then"; }, [&] { ran += "else"; });
  control::two_way(c, [&] { p.port.test(zero); }, [&] { ran += "then"; });
  EXPECT_EQ(ran, "thenelse");
  EXPECT_EQ(p.values.truths().size(), 0u);
}

// EOF pushes a LONG: 1 at the end of the file.
TEST_F(ControlTest, LoopOverAFileAtItsEndRunsNoPass) {
  int passes = 0;
  control::loop_over_file(c, [&] { p.values.push_long(1); }, [&] { ++passes; });
  EXPECT_EQ(passes, 0);
  int left = 3;
  control::loop_over_file(c, [&] { p.values.push_long(left == 0 ? 1 : 0); }, [&] { --left; ++passes; });
  EXPECT_EQ(passes, 3);
  EXPECT_EQ(p.values.longs().size(), 0u);
  EXPECT_EQ(p.values.truths().size(), 0u);
}

// The record-copy loop stops at the first NEXT that reads nothing: no
// record is copied twice, whatever EOF would have said.
TEST_F(ControlTest, CopyLoopCopiesEachRecordNextReadExactlyOnce) {
  struct Case {
    std::vector<int> codes;  // what each NEXT returns
    int copies;
  };
  for (const auto& k : std::vector<Case>{{{0, 0, 33}, 2}, {{33}, 0}, {{0, 0, 0, 33, 0}, 3}}) {
    std::size_t i = 0;
    int copies = 0;
    control::copy_records(c, [&] { return k.codes[i++]; }, [&] { ++copies; });
    EXPECT_EQ(copies, k.copies);
    EXPECT_EQ(p.values.truths().size(), 0u);
  }
}

TEST_F(ControlTest, EmptyStacksHaltWithTheirCodes) {
  EXPECT_EQ(expect_exit([&] { c.DUP_LONG(); }).error_code, err::long_stack_empty);
  ProgramRig q;
  EXPECT_EQ(expect_exit([&] { q.control.IF(); }).error_code, err::truth_stack_empty);
}

TEST_F(ControlTest, DupAndDropLong) {
  p.values.push_long(7);
  c.DUP_LONG();
  ASSERT_EQ(p.values.longs().size(), 2u);
  EXPECT_EQ(p.values.pop_long(), 7);
  c.DROP_LONG();
  EXPECT_EQ(p.values.longs().size(), 0u);
}

// Ctrl-Break pressed during the work is acted on at the next IF: the stop
// prompt takes the one key there is (Enter: go on); a second prompt would
// read the end of the keys, Esc, and stop the program.
TEST(ControlBreak, IfRunsTheCtrlBreakPoll) {
  ProgramRig q("\r");
  platform::signal_flags().ctrl_break = 1;
  q.values.push_truth(1);
  EXPECT_TRUE(q.control.IF());
  EXPECT_EQ(platform::signal_flags().ctrl_break, 0);
  q.values.push_truth(0);
  EXPECT_TRUE(q.control.IF_FALSE());
  // The prompt took the Enter: what is left is the end of the keys.
  EXPECT_EQ(q.layer.keyboard.ASK(), screens::key::esc);
}

// And at the next IF_FALSE, whichever way it jumps: each Ctrl-Break brings
// the prompt, which takes one Enter.
TEST(ControlBreak, IfFalseRunsTheCtrlBreakPoll) {
  ProgramRig q("\r\r");
  for (std::uint8_t truth : {std::uint8_t{0}, std::uint8_t{1}}) {
    platform::signal_flags().ctrl_break = 1;
    q.values.push_truth(truth);
    EXPECT_EQ(q.control.IF_FALSE(), truth == 0);
    EXPECT_EQ(platform::signal_flags().ctrl_break, 0);
  }
  EXPECT_EQ(q.layer.keyboard.ASK(), screens::key::esc);  // both Enters were taken
}

}  // namespace
}  // namespace kt::testing
