#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "platform/signals.h"
#include "runtime/screens/critical_error.h"
#include "rig.h"

namespace kt::screens {
namespace {

// Keys that come late: each empty read lets the given ticks pass.
class LateKeys final : public platform::KeySource {
 public:
  LateKeys(platform::FixedClock& clock, int empty_reads, std::uint32_t ticks_each)
      : clock_(clock), empty_(empty_reads), ticks_(ticks_each) {}
  std::optional<platform::KeyWord> read_key(int) override {
    if (empty_-- > 0) {
      // Time passes only here, inside a read.
      clock_.set_ticks(clock_.ticks() + ticks_);
      return std::nullopt;
    }
    // The low byte, 0x61, is the 'a' that ASK returns.
    return platform::KeyWord{0x1E61};
  }
  bool key_ready() override { return empty_ <= 0; }

 private:
  platform::FixedClock& clock_;
  int empty_;
  std::uint32_t ticks_;
};

TEST(Blanking, DisplayGoesDarkAfterTheIntervalAndComesBackWithTheKey) {
  testing::Rig rig;
  auto& clock = dynamic_cast<platform::FixedClock&>(*rig.platform->clock);
  rig.platform->keys = std::make_unique<LateKeys>(clock, 3, 600);
  rig.blue_display();
  rig.display().put_char(4, 4, 'W', 0x1E);
  const auto before = rig.display().picture();
  auto& kb = rig.layer.keyboard;
  kb.set_blanking_minutes(1);  // 1092 ticks: dark after the second empty read
  EXPECT_EQ(kb.blank_ticks, 1092u);
  std::vector<std::uint8_t> seen;
  kb.idle_procedure = [&] { seen.push_back(rig.cell(5, 5).ch); };
  EXPECT_EQ(kb.ASK(), 'a');
  // The looks fall at 0, 600, 1200 and 1800 ticks after the start; the last two are past 1092.
  EXPECT_EQ(seen, (std::vector<std::uint8_t>{'W', 'W', ' ', ' '}));
  EXPECT_EQ(rig.display().picture(), before);
  EXPECT_EQ(rig.cell(5, 5).attr, 0x1E);
}

// Reads in a fixed order: each lets its ticks pass and gives its key (none:
// an empty read), some set the Ctrl-Break flag as a Ctrl+C would.
class ScriptedWaits final : public platform::KeySource {
 public:
  struct Step {
    std::uint32_t ticks;
    std::optional<platform::KeyWord> word;
    bool ctrl_break = false;
  };
  ScriptedWaits(platform::FixedClock& clock, std::vector<Step> steps) : clock_(clock), steps_(std::move(steps)) {}
  std::optional<platform::KeyWord> read_key(int) override {
    if (next_ >= steps_.size()) return platform::KeyWord{0x011B};
    const Step& s = steps_[next_++];
    clock_.set_ticks(clock_.ticks() + s.ticks);
    if (s.ctrl_break) platform::signal_flags().ctrl_break = 1;
    return s.word;
  }
  bool key_ready() override { return true; }

 private:
  platform::FixedClock& clock_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
};

// The Enter that closes the stop prompt is a key like any other: the wait
// that Ctrl-Break interrupted counts its blanking time afresh from it.
TEST(Blanking, TheTimeStartsAgainAfterTheStopPrompt) {
  testing::Rig rig;
  auto& clock = dynamic_cast<platform::FixedClock&>(*rig.platform->clock);
  constexpr platform::KeyWord enter = 0x1C0D, a = 0x1E61;
  rig.platform->keys = std::make_unique<ScriptedWaits>(
      clock, std::vector<ScriptedWaits::Step>{{600, std::nullopt},
                                              {400, std::nullopt},
                                              {0, std::nullopt, true},  // Ctrl+C at 1000 ticks
                                              {0, enter},               // Enter at the stop prompt
                                              {600, std::nullopt},      // 600 ticks since the Enter
                                              {600, std::nullopt},      // 1200: dark now
                                              {0, a}});
  rig.blue_display();
  rig.display().put_char(4, 4, 'W', 0x1E);
  auto& kb = rig.layer.keyboard;
  kb.set_blanking_minutes(1);  // 1092 ticks
  std::vector<std::uint8_t> seen;
  kb.idle_procedure = [&] { seen.push_back(rig.cell(5, 5).ch); };
  EXPECT_EQ(kb.ASK(), 'a');
  // Dark only at the last look, 1200 ticks after the Enter: not already
  // 1600 ticks after the wait began.
  EXPECT_EQ(seen, (std::vector<std::uint8_t>{'W', 'W', 'W', 'W', 'W', 'W', ' '}));
  EXPECT_EQ(rig.cell(5, 5).ch, 'W');
  platform::signal_flags().ctrl_break = 0;
}

// So is the answer at the disk-error prompt (here brought up by the idle
// procedure, the one work that runs inside a wait).
TEST(Blanking, TheTimeStartsAgainAfterTheDiskErrorPrompt) {
  testing::Rig rig;
  auto& clock = dynamic_cast<platform::FixedClock&>(*rig.platform->clock);
  constexpr platform::KeyWord r = 0x1372, a = 0x1E61;
  rig.platform->keys = std::make_unique<ScriptedWaits>(
      clock, std::vector<ScriptedWaits::Step>{{600, std::nullopt},
                                              {400, std::nullopt},
                                              {0, r},               // Retry at the prompt, 1000 ticks in
                                              {600, std::nullopt},  // 600 ticks since
                                              {600, std::nullopt},  // 1200: dark now
                                              {0, a}});
  rig.blue_display();
  rig.display().put_char(4, 4, 'W', 0x1E);
  auto& kb = rig.layer.keyboard;
  kb.set_blanking_minutes(1);
  CriticalErrorPrompt prompt{rig.core};
  platform::CriticalError e;
  e.type = platform::critical_type::not_ready;
  e.err_no = EIO;
  e.path = "/data/CENSUS.DAT";
  std::vector<std::uint8_t> seen;
  int looks = 0;
  kb.idle_procedure = [&] {
    seen.push_back(rig.cell(5, 5).ch);
    if (++looks == 3) {
      EXPECT_EQ(prompt.ask(e), platform::CriticalAnswer::retry);
    }
  };
  EXPECT_EQ(kb.ASK(), 'a');
  EXPECT_EQ(seen, (std::vector<std::uint8_t>{'W', 'W', 'W', 'W', ' '}));
}

TEST(Blanking, LongIntervalsAreCappedAndZeroIsOff) {
  testing::Rig rig;
  rig.layer.keyboard.set_blanking_minutes(90);
  // The cap is 60 minutes: 60 * 1092 = 65520.
  EXPECT_EQ(rig.layer.keyboard.blank_ticks, 65520u);
  rig.layer.keyboard.set_blanking_minutes(0);
  EXPECT_EQ(rig.layer.keyboard.blank_ticks, 0u);
}

}  // namespace
}  // namespace kt::screens
