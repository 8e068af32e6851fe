/*
 * Feeds sizes, optional own positions and the current window to place_screen and compares the top
 * left corner it gives back, counted from 1 on a display of 25 by 80.
 */
#include "runtime/screens/placement.h"

#include <gtest/gtest.h>

namespace kt::screens {
namespace {

TEST(Placement, ScreensOpenWhereTheRulesPutThem) {
  struct Case {
    const char* name;
    int h, w;
    std::optional<long> row, col;
    Window window;
    int top, left;
  };
  const Window whole{1, 1, 25, 80};
  const Window start{1, 1, 0, 0};
  // Two fallbacks in numbers: 30 columns from column 60 would end at 89, so the screen ends at 60
  // and starts at 31; 70 columns fit on neither side and leave (80 - 70) / 2 = 5 free before
  // column 6.
  const Case cases[] = {
      {"14 by 43 after clearing the display", 14, 43, {}, {}, whole, 2, 19},
      {"8 by 40 after clearing the display", 8, 40, {}, {}, whole, 2, 21},
      {"own row and column", 9, 55, 9, 14, whole, 9, 14},
      {"at start-up, below the window's row", 5, 10, {}, {}, start, 2, 1},
      {"right of a narrow window", 3, 10, {}, {}, Window{5, 10, 2, 20}, 6, 30},
      {"no room below: above the reference row", 6, 20, 23, 5, whole, 16, 5},
      {"no room above or below: centred", 20, 20, 15, 5, whole, 3, 5},
      {"no room right: ending at the column", 5, 30, 2, 60, whole, 2, 31},
      {"no room either side: centred", 5, 70, 2, 40, whole, 2, 6},
      {"column clipped to the display", 5, 10, 2, 200, whole, 2, 71},
      {"only an own row: the window's column, no offset", 4, 10, 7, {}, Window{3, 12, 5, 30}, 7, 12},
  };
  for (const auto& c : cases) {
    const auto p = place_screen(c.h, c.w, c.row, c.col, c.window);
    EXPECT_EQ(p.top, c.top) << c.name;
    EXPECT_EQ(p.left, c.left) << c.name;
  }
}

}  // namespace
}  // namespace kt::screens
