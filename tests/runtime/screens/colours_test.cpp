/*
 * Tests how colours given by a program become display attributes, and how an area is cleared with
 * them. The first tests drive a Colours object over a bare display: setting colours turns an
 * override on, which then replaces declared attributes, while the colour map translates an
 * attribute's two halves. The ClearArea tests go through a whole rig, where the override in force
 * decides the attribute of the cleared cells.
 */
#include "runtime/screens/colours.h"

#include <gtest/gtest.h>

#include "rig.h"

namespace kt::screens {
namespace {

TEST(Colours, SetColoursAttributeAndOverrides) {
  struct Case {
    const char* name;
    std::optional<int> fg, bg, border;
    std::uint8_t attr;
    bool override_on, border_override_on;
  };
  // The background's low three bits go to bits 4 to 6 and a foreground of 16 or more sets the
  // blink bit: 20 on 2 is 0x80 + 0x20 + 4 = 0xA4.
  const Case cases[] = {
      {"grey on blue", 7, 1, std::nullopt, 0x17, true, false},
      {"foreground 16 and up blinks", 20, 2, std::nullopt, 0xA4, true, false},
      {"background defaults to 0", 14, std::nullopt, std::nullopt, 0x0E, true, false},
      {"foreground defaults to 7", std::nullopt, 4, std::nullopt, 0x47, true, false},
      {"background keeps three bits", 1, 9, std::nullopt, 0x11, true, false},
      {"border alone changes no attribute", std::nullopt, std::nullopt, 0x13, 0x07, false, true},
      {"all three", 7, 1, 4, 0x17, true, true},
  };
  for (const auto& c : cases) {
    platform::Display d;
    Colours col(d);
    col.SET_COLOURS(c.fg, c.bg, c.border);
    EXPECT_EQ(col.current(), c.attr) << c.name;
    EXPECT_EQ(col.override_on(), c.override_on) << c.name;
    EXPECT_EQ(col.border_override_on(), c.border_override_on) << c.name;
  }
}

TEST(Colours, AllNoneSwitchesBothOverridesOff) {
  platform::Display d;
  Colours col(d);
  col.SET_COLOURS(7, 1, 3);
  col.SET_COLOURS(std::nullopt, std::nullopt, std::nullopt);
  EXPECT_FALSE(col.override_on());
  EXPECT_FALSE(col.border_override_on());
  EXPECT_EQ(col.through_override(0x4F), 0x4F);
  // Only the override is switched off; the border colour set before stays.
  EXPECT_EQ(col.border(), 3);
  EXPECT_EQ(d.border(), 3);
}

TEST(Colours, OverrideReplacesDeclaredAttributes) {
  platform::Display d;
  Colours col(d);
  col.SET_COLOURS(7, 1, std::nullopt);
  EXPECT_EQ(col.through_override(0x4F), 0x17);
  // The declared blink bit is dropped too, and the swapped form below exchanges the override's own
  // colours.
  EXPECT_EQ(col.through_override(0x9F), 0x17);
  EXPECT_EQ(col.through_override(0x4F, true), 0x71);
}

TEST(Colours, ColourMapIsIdentityUntilChanged) {
  platform::Display d;
  Colours col(d);
  for (int a = 0; a < 256; ++a) EXPECT_EQ(col.map_attribute(static_cast<std::uint8_t>(a)), a);
  col.set_map_entry(1, 4);    // blue becomes red, as background and foreground
  col.set_map_entry(15, 30);  // bright white becomes blinking yellow
  // 0x1F is 15 on 1: the background becomes 4 and the foreground 30, that is 14 with blink, so
  // 0x80 + 0x40 + 0x0E.
  EXPECT_EQ(col.map_attribute(0x1F), 0xCE);
  EXPECT_EQ(col.map_border(1), 4);
}

// Colours 4 on 1 become 1 on 4, while bits 7 and 3 stay set.
TEST(Colours, SwapLeavesBlinkAndBright) { EXPECT_EQ(swap_colours(0x9C), 0xC9); }

TEST(ClearArea, DefaultsClipAndBecomeTheWindow) {
  testing::Rig rig;
  rig.layer.colours.SET_COLOURS(7, 1, std::nullopt);
  rig.display().put_char(0, 0, 'X', 0x4E);
  rig.screens().CLEAR_AREA(3, 70, 40, 40);
  const auto& w = rig.screens().window();
  EXPECT_EQ(w.row, 3);
  EXPECT_EQ(w.col, 70);
  // Clipped to the display: rows 3 to 25 are 23, columns 70 to 80 are 11.
  EXPECT_EQ(w.height, 23);
  EXPECT_EQ(w.width, 11);
  EXPECT_TRUE(testing::all_attr(rig, 3, 70, 25, 80, 0x17));
  EXPECT_EQ(rig.cell(3, 69).attr, 0x07);
  EXPECT_EQ(rig.cell(1, 1).ch, 'X');
  rig.screens().CLEAR_AREA();
  EXPECT_EQ(rig.cell(1, 1), (platform::Cell{' ', 0x17}));
}

TEST(ClearArea, WithoutOverrideKeepsEachCellsAttribute) {
  testing::Rig rig;
  rig.display().put_char(4, 4, 'X', 0x4E);
  rig.screens().CLEAR_AREA(5, 5, 1, 1);
  EXPECT_EQ(rig.cell(5, 5), (platform::Cell{' ', 0x4E}));
}

}  // namespace
}  // namespace kt::screens
