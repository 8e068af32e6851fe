// The run-time options read from the slots and the environment.
#include "runtime/startup/runtime_options.h"

#include <gtest/gtest.h>

namespace kt::startup {
namespace {

RunTimeOptions options(std::vector<std::string> args, Environment env = {}) {
  // value() throws if the arguments are refused, so a bad test line fails at once instead of
  // reading as defaults.
  return read_run_time_options(parse_command_line(args).value(), env);
}

TEST(RunTimeOptions, DefaultsWithNothingGiven) {
  const RunTimeOptions o = options({});
  EXPECT_EQ(o.blank_minutes, 0);
  EXPECT_TRUE(o.sound);
  EXPECT_FALSE(o.enhanced_keyboard);
  EXPECT_TRUE(o.lock_handling);
  EXPECT_TRUE(o.halt_pause);
  EXPECT_FALSE(o.stop_on_math_errors);
  EXPECT_FALSE(o.no_break_stop);
  EXPECT_FALSE(o.fast_display);
}

// The first character decides, in either case. A bare letter leaves a blank in its slot, and the
// blank switches the option away from its default: /B turns sound off, /C turns break stops off. A
// character without a meaning for the slot leaves the default, as B=X does.
TEST(RunTimeOptions, EachSlotByItsFirstCharacter) {
  EXPECT_FALSE(options({"/SL"}).halt_pause);
  EXPECT_FALSE(options({"/SL"}).lock_handling);
  EXPECT_FALSE(options({"S=N"}).halt_pause);
  EXPECT_FALSE(options({"S=no"}).halt_pause);
  EXPECT_TRUE(options({"S=Y"}).halt_pause);
  EXPECT_FALSE(options({"B=n"}).sound);
  EXPECT_FALSE(options({"/B"}).sound);
  EXPECT_TRUE(options({"B=Y"}).sound);
  EXPECT_TRUE(options({"B=X"}).sound);
  EXPECT_TRUE(options({"/C"}).no_break_stop);
  EXPECT_TRUE(options({"C=yes"}).no_break_stop);
  EXPECT_FALSE(options({"C=N"}).no_break_stop);
  EXPECT_TRUE(options({"/E"}).enhanced_keyboard);
  EXPECT_TRUE(options({"M=Y"}).stop_on_math_errors);
  EXPECT_TRUE(options({"/F"}).fast_display);
}

// The leading digits are the number and the rest is ignored, so 12abc gives 12. A blank slot gives
// 0, the same as no blanking.
TEST(RunTimeOptions, ScreenBlankingMinutes) {
  EXPECT_EQ(options({"V=5"}).blank_minutes, 5);
  EXPECT_EQ(options({"V=0"}).blank_minutes, 0);
  EXPECT_EQ(options({"/V"}).blank_minutes, 0);
  EXPECT_EQ(options({"V=12abc"}).blank_minutes, 12);
  // V is the second slot: a second positional argument lands there.
  EXPECT_EQ(options({"first", "3"}).blank_minutes, 3);
}

TEST(RunTimeOptions, NolocksAndVrdvid) {
  Environment env;
  // Being set is enough for NOLOCKS, even with an empty value. VRDVID below is judged by its value
  // instead.
  env.set("NOLOCKS", "");
  EXPECT_FALSE(options({}, env).lock_handling);
  EXPECT_TRUE(options({"L=Y"}, env).lock_handling);  // L wins over NOLOCKS
  Environment vid;
  vid.set("VRDVID", "yes");
  EXPECT_TRUE(options({}, vid).fast_display);
  vid.set("VRDVID", "N");
  EXPECT_FALSE(options({}, vid).fast_display);
}

}  // namespace
}  // namespace kt::startup
