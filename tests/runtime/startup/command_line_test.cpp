// The command tail split into arguments, the arguments into the nine slots.
#include "runtime/startup/command_line.h"

#include <gtest/gtest.h>

namespace kt::startup {
namespace {

using Args = std::vector<std::string>;

// Commas and blanks separate differently. A run of blanks is one separator and may hold one comma,
// so "a ,b" gives two arguments. A second comma ends an empty argument, so "a,,b" gives three.
// Nothing is added after a final comma, which is why ",," yields two empty strings and not three.
TEST(CommandTail, SplitsOnBlanksCommasAndQuotes) {
  struct Case {
    const char* tail;
    Args args;
  };
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"a b", {"a", "b"}},
      {"a,b", {"a", "b"}},
      {"a, b", {"a", "b"}},
      {"a ,b", {"a", "b"}},
      {"a,,b", {"a", "", "b"}},
      {",a", {"", "a"}},
      {",,", {"", ""}},
      {"\"a b,c\" d", {"a b,c", "d"}},
      {"\"open", {"open"}},
      {"a\tb\x01" "c", {"a", "b", "c"}},  // control characters are blanks
      {"/SL S=N", {"/SL", "S=N"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_command_tail(c.tail), c.args) << '[' << c.tail << ']';
}

TEST(CommandTail, ShellArgumentsKeepTheirBlanks) {
  EXPECT_EQ(command_tail({"a b", "c"}), "\"a b\" c");
  // The blank puts quotes round "a b", but "c,d" goes into the tail bare, so two shell arguments
  // come back as three.
  EXPECT_EQ(split_command_tail(command_tail({"a b", "c,d"})), (Args{"a b", "c", "d"}));
}

CommandLine parse(const Args& args) {
  auto cl = parse_command_line(args);
  EXPECT_TRUE(cl.has_value());
  // The check above does not stop the test, so a refused line falls back to empty slots here and
  // the caller can go on comparing.
  return cl.value_or(CommandLine{});
}

TEST(CommandLineSlots, SwitchGroupsLetterValuesAndPositionalArguments) {
  struct Case {
    const char* name;
    Args args;
    // An empty string means the slot was not given. A single blank means its letter was given
    // without a value, as by /SL or S=.
    std::array<std::string, slot_count> slots;
    // One past the index of the last filled slot, not the number filled: S=N alone fills index 5
    // and counts 6.
    int count;
  };
  const Case cases[] = {
      {"none", {}, {}, 0},
      {"/SL", {"/SL"}, {"", "", "", "", " ", " ", "", "", ""}, 6},
      {"lower-case switch group", {"/sl"}, {"", "", "", "", " ", " ", "", "", ""}, 6},
      {"S=N", {"S=N"}, {"", "", "", "", "", "N", "", "", ""}, 6},
      {"s=n keeps the value's case", {"s=n"}, {"", "", "", "", "", "n", "", "", ""}, 6},
      {"S= is a blank", {"S="}, {"", "", "", "", "", " ", "", "", ""}, 6},
      {"two positional", {"first", "second"}, {"first", "second", "", "", "", "", "", "", ""}, 2},
      {"positional skip named slots", {"V=5", "one", "two"}, {"one", "5", "two", "", "", "", "", "", ""}, 3},
      {"/ with other letters is positional", {"/SZ"}, {"/SZ", "", "", "", "", "", "", "", ""}, 1},
      {"a lone / is positional", {"/"}, {"/", "", "", "", "", "", "", "", ""}, 1},
      {"Z=1 is positional", {"Z=1"}, {"Z=1", "", "", "", "", "", "", "", ""}, 1},
      {"empty positional keeps its slot empty", {"", "x"}, {"", "x", "", "", "", "", "", "", ""}, 2},
      {"the count is the last non-empty slot", {"F=Y"}, {"", "", "", "", "", "", "", "", "Y"}, 9},
  };
  for (const auto& c : cases) {
    const CommandLine cl = parse(c.args);
    EXPECT_EQ(cl.slots, c.slots) << c.name;
    EXPECT_EQ(cl.count, c.count) << c.name;
  }
}

TEST(CommandLineSlots, ValuesAreCutTo78) {
  // Longer than the limit, and used for both a letter value and a positional argument, since each
  // way into a slot must cut.
  const std::string long_value(100, 'v');
  const CommandLine cl = parse({"M=" + long_value, long_value});
  EXPECT_EQ(cl.slot(Slot::M), std::string(78, 'v'));
  EXPECT_EQ(cl.slot(Slot::X), std::string(78, 'v'));
}

TEST(CommandLineSlots, EighteenArgumentsAreAcceptedNineteenRefused) {
  Args args;
  // Twice as many arguments as slots: a9 to a17 are accepted although no slot receives them.
  for (int i = 0; i < 18; ++i) args.push_back("a" + std::to_string(i));
  const auto accepted = parse_command_line(args);
  ASSERT_TRUE(accepted.has_value());
  EXPECT_EQ(accepted->slots[8], "a8");  // the nine slots take the first nine
  EXPECT_EQ(accepted->count, 9);
  args.push_back("a18");
  EXPECT_FALSE(parse_command_line(args).has_value());
  // Counted after the split: commas make arguments too.
  EXPECT_FALSE(parse_command_line(split_command_tail(std::string(18, ',') + "x")).has_value());
  // Seventeen commas end seventeen empty arguments and the x is the eighteenth, just within the
  // limit.
  EXPECT_TRUE(parse_command_line(split_command_tail(std::string(17, ',') + "x")).has_value());
}

}  // namespace
}  // namespace kt::startup
