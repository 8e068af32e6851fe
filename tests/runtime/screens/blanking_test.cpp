/*
 * Tests the blanking of the display during a wait for a key, with a key source that moves the
 * fixed clock itself, so no real time passes. ASK runs the idle procedure before each read, which
 * lets the test record what the display shows at every step.
 */
#include <gtest/gtest.h>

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
