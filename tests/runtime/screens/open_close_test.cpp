/*
 * Opens and closes whole screens on a Rig and looks at what is left on the display: cells,
 * attributes, border and the depth of the screen stack. Opening finds the place and the attribute,
 * clears the rectangle and draws the elements in the order of the vector. Closing puts back the
 * covered cells and makes the screen below current again, except for a screen of the whole
 * display, which saves nothing. Colour overrides set before the opening win over what a structure
 * declares.
 */
#include <gtest/gtest.h>

#include "rig.h"
#include "runtime/screens/screen_builder.h"

namespace kt::screens {
namespace {

namespace b = build;
using testing::all_attr;
using testing::Rig;

// Row and column are left unset, so the screen goes where the placement rules put it. It has no
// elements either: what appears is the cleared rectangle itself.
ScreenStructure plain(int h, int w, std::uint8_t attr = 0x4F) {
  ScreenStructure s;
  s.height = h;
  s.width = w;
  s.attr = attr;
  return s;
}

TEST(OpenScreen, OccupiesItsPlaceAndClearsIt) {
  struct Case {
    const char* name;
    int h, w;
    std::optional<long> row, col;
    int top, left;
  };
  // The first two have no position of their own and are centred across: 43 columns leave 80 - 43 =
  // 37, 18 on the left and 19 on the right, so the screen runs from column 19 to 61.
  const Case cases[] = {
      {"14 by 43", 14, 43, {}, {}, 2, 19},
      {"8 by 40", 8, 40, {}, {}, 2, 21},
      {"9 by 55 at row 9 column 14", 9, 55, 9, 14, 9, 14},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.blue_display();
    ScreenStructure s = plain(c.h, c.w, 0x4F);
    if (c.row) s.row = [r = *c.row] { return r; };
    if (c.col) s.col = [k = *c.col] { return k; };
    // blue_display has just switched the override on to paint the background 0x17. Without this
    // reset the screen would open in 0x17 as well and could not be told from its surroundings.
    rig.layer.colours.SET_COLOURS(std::nullopt, std::nullopt, std::nullopt);  // override off: own colours
    rig.screens().OPEN_SCREEN(s);
    const int bottom = c.top + c.h - 1, right = c.left + c.w - 1;
    EXPECT_TRUE(all_attr(rig, c.top, c.left, bottom, right, 0x4F)) << c.name;
    // Only the rectangle changed.
    EXPECT_EQ(rig.cell(c.top - 1, c.left).attr, 0x17) << c.name;
    EXPECT_EQ(rig.cell(bottom + 1, c.left).attr, 0x17) << c.name;
    EXPECT_EQ(rig.cell(c.top, c.left - 1).attr, 0x17) << c.name;
    EXPECT_EQ(rig.cell(c.top, right + 1).attr, 0x17) << c.name;
  }
}

TEST(OpenScreen, OverrideShowsScreenAndFillAreaInTheCurrentAttribute) {
  Rig rig;
  rig.blue_display();
  ScreenStructure s = plain(14, 43, 0x4F);
  s.elements.push_back(b::fill_area(9, 4, 2, 38, 0x9F));
  s.elements.push_back(b::fixed_text(9, 4, "ON THE FILL", element_flag::own_text | element_flag::attr_in_force));
  rig.screens().OPEN_SCREEN(s);
  // The override reaches the fill area too: its declared 0x9F, like the screen's 0x4F, gives way
  // to 0x17.
  EXPECT_TRUE(all_attr(rig, 2, 19, 15, 61, 0x17));
  EXPECT_EQ(rig.text(10, 22, 11), "ON THE FILL");
}

TEST(OpenScreen, WithoutOverrideTextsTakeTheFillAreasAttribute) {
  Rig rig;
  ScreenStructure s = plain(6, 20, 0x1F);
  s.row = [] { return 5L; };
  s.col = [] { return 5L; };
  // The area covers screen rows 2 and 3, columns 2 to 11, which is display rows 6 and 7, columns 6
  // to 15. It comes before IN, because a later element draws over an earlier one.
  s.elements.push_back(b::fill_area(2, 2, 2, 10, 0x9F));
  s.elements.push_back(b::fixed_text(2, 3, "IN", element_flag::own_text | element_flag::attr_in_force));
  s.elements.push_back(b::fixed_text(5, 3, "OUT", element_flag::own_text | element_flag::attr_in_force));
  // Without attr_in_force the text keeps its own 0x2E. OUT has the flag, and outside the area the
  // attribute in force is the screen's 0x1F.
  s.elements.push_back(b::fixed_text(5, 8, "OWN", element_flag::own_text, 0x2E));
  rig.screens().OPEN_SCREEN(s);
  EXPECT_EQ(rig.cell(6, 7), (platform::Cell{'I', 0x9F}));
  EXPECT_EQ(rig.cell(7, 15), (platform::Cell{' ', 0x9F}));
  EXPECT_EQ(rig.cell(9, 7), (platform::Cell{'O', 0x1F}));
  EXPECT_EQ(rig.cell(9, 12), (platform::Cell{'O', 0x2E}));
  EXPECT_EQ(rig.cell(6, 16).attr, 0x1F);
}

// For bright with swap, 0x14 becomes 0x1C, then the three-bit colours 1 and 4 change places while
// the bright bit stays put, which gives 0x49. Exchanging whole half-bytes would give 0xC1.
TEST(OpenScreen, ScreenFlagsChangeTheAttributeInOrder) {
  struct Case {
    std::uint16_t flags;
    std::uint8_t attr;
  };
  // Declared 0x14: blink, bright, then the exchange of the colour bits.
  const Case cases[] = {{0, 0x14}, {screen_flag::blink, 0x94}, {screen_flag::bright, 0x1C},
                        {screen_flag::swap, 0x41}, {screen_flag::bright | screen_flag::swap, 0x49}};
  for (const auto& c : cases) {
    Rig rig;
    ScreenStructure s = plain(3, 3, 0x14);
    s.flags = c.flags;
    rig.screens().OPEN_SCREEN(s);
    EXPECT_EQ(rig.cell(2, 1).attr, c.attr) << c.flags;
    EXPECT_EQ(rig.layer.colours.in_force(), c.attr) << c.flags;
  }
}

TEST(OpenScreen, PackedTextsWithTransparentCharacters) {
  Rig rig;
  ScreenStructure s = plain(3, 12, 0x07);
  s.row = [] { return 1L; };
  s.col = [] { return 1L; };
  s.elements.push_back(b::fixed_text(1, 1, "ABCDEFGHIJKL"));
  // A zero character lets the cell underneath show through, so x, nine holes and yz laid over A to
  // L leave B to J visible. The plain text has to be drawn first for that.
  s.elements.push_back(b::fixed_text(1, 1, "x" + b::run('\0', 9) + "yz", element_flag::packed));
  s.elements.push_back(b::fixed_text(2, 2, "-" + b::run('=', 5) + "-", element_flag::packed));
  rig.screens().OPEN_SCREEN(s);
  EXPECT_EQ(rig.text(1, 1, 12), "xBCDEFGHIJyz");
  EXPECT_EQ(rig.text(2, 1, 9), " -=====- ");
}

TEST(OpenScreen, RepeatGroupDrawsDownThenAcross) {
  Rig rig;
  ScreenStructure s = plain(6, 30, 0x07);
  s.row = [] { return 1L; };
  s.col = [] { return 1L; };
  s.elements.push_back(b::repeat_group(3, 2, 2, 10));
  auto t = b::fixed_text(1, 2, "*");
  // Ties the star to the repeat group at index 0 of the elements, so it is drawn six times rather
  // than once.
  t.group = 0;
  s.elements.push_back(t);
  rig.screens().OPEN_SCREEN(s);
  for (int rep = 0; rep < 6; ++rep) {
    // Copies fill a column of three before going across: copy 4, counted from 0, is at row 1 + 2 *
    // 1 = 3 and column 2 + 10 * 1 = 12.
    const int row = 1 + 2 * (rep % 3), col = 2 + 10 * (rep / 3);
    EXPECT_EQ(rig.cell(row, col).ch, '*') << rep;
  }
  EXPECT_EQ(rig.cell(2, 2).ch, ' ');
}

TEST(OpenScreen, ElementsOutsideTheScreenAreClipped) {
  Rig rig;
  // put_char counts from 0, so K stands at row 2, column 10 in the rig's counting. The screen ends
  // at column 8: E to G are dropped, column 9 stays blank and K survives.
  rig.display().put_char(1, 9, 'K', 0x07);
  ScreenStructure s = plain(2, 8, 0x07);
  s.row = [] { return 1L; };
  s.col = [] { return 1L; };
  s.elements.push_back(b::fixed_text(2, 5, "ABCDEFG"));
  rig.screens().OPEN_SCREEN(s);
  EXPECT_EQ(rig.text(2, 5, 6), "ABCD K");
}

TEST(CloseScreen, PutsBackTheCellsAndTheScreenBelow) {
  Rig rig;
  // Row 4, column 4 from 0 is cell 5, 5 from 1. Both screens cover it, so Q comes back with the
  // last close and not before.
  rig.display().put_char(4, 4, 'Q', 0x2A);
  ScreenStructure lower = plain(10, 20, 0x1F);
  lower.border = 3;
  lower.row = [] { return 3L; };
  lower.col = [] { return 3L; };
  ScreenStructure upper = plain(4, 6, 0x4E);
  upper.border = 5;
  upper.row = [] { return 5L; };
  upper.col = [] { return 5L; };
  auto& sc = rig.screens();
  sc.OPEN_SCREEN(lower);
  // Taken with the lower screen open, since closing the upper one has to give back this picture
  // and not the bare display.
  const auto before = rig.display().picture();
  EXPECT_EQ(rig.display().border(), 3);
  sc.OPEN_SCREEN(upper);
  EXPECT_EQ(rig.display().border(), 5);
  EXPECT_EQ(rig.layer.colours.in_force(), 0x4E);
  sc.CLOSE_SCREEN(lower);  // not the open one: nothing happens
  EXPECT_EQ(sc.depth(), 2u);
  sc.CLOSE_SCREEN(upper);
  EXPECT_EQ(rig.display().picture(), before);
  EXPECT_EQ(rig.cell(5, 5).attr, 0x1F);
  EXPECT_EQ(rig.display().border(), 3);
  EXPECT_EQ(rig.layer.colours.in_force(), 0x1F);
  sc.CLOSE_SCREEN(lower);
  EXPECT_EQ(rig.cell(5, 5), (platform::Cell{'Q', 0x2A}));
  EXPECT_EQ(sc.depth(), 0u);
}

TEST(CloseScreen, BorderOverrideLeavesTheBorderAlone) {
  Rig rig;
  // The third argument overrides the border, so the 2 declared by the screen has no effect.
  rig.layer.colours.SET_COLOURS(std::nullopt, std::nullopt, 6);
  ScreenStructure s = plain(3, 3);
  s.border = 2;
  rig.screens().OPEN_SCREEN(s);
  EXPECT_EQ(rig.display().border(), 6);
}

TEST(WholeDisplayScreen, ClosesTheOthersAndClearsOnClose) {
  Rig rig;
  rig.display().put_char(0, 0, 'Z', 0x07);
  ScreenStructure small = plain(3, 3, 0x4F);
  // Height and width 0 stand for the whole display. Opening such a screen closes those already
  // open, which leaves a depth of 1 rather than 2.
  ScreenStructure whole = plain(0, 0, 0x3E);
  whole.elements.push_back(b::fixed_text(25, 75, "HELLO"));
  auto& sc = rig.screens();
  sc.OPEN_SCREEN(small);
  sc.OPEN_SCREEN(whole);
  EXPECT_EQ(sc.depth(), 1u);
  EXPECT_TRUE(all_attr(rig, 1, 1, 24, 80, 0x3E));
  EXPECT_EQ(rig.text(25, 75, 5), "HELLO");
  sc.CLOSE_SCREEN(whole);
  // Nothing was saved: the display is cleared in the attribute in force.
  EXPECT_TRUE(all_attr(rig, 1, 1, 25, 80, 0x3E));
  // The Z put here before the screens opened does not come back.
  EXPECT_EQ(rig.cell(1, 1).ch, ' ');
}

TEST(CloseScreen, EmptyStackIsInternalError1008) {
  const int code = testing::end_code_in_child([] {
    Rig rig;
    // Closing by structure passes over a screen that is not on top, but close_top has none to
    // compare with and halts when the stack is empty.
    rig.screens().close_top();
  });
  EXPECT_EQ(code, err::screen_stack_empty);
}

TEST(CloseScreen, ClosesTheScreensOfAReturningProcedureOnly) {
  Rig rig;
  auto& values = rig.run.program.values;
  const values::ModuleId caller_module = values.add_module(), callee_module = values.add_module();
  auto& sc = rig.screens();
  ScreenStructure caller = plain(3, 3), callee1 = plain(3, 3), callee2 = plain(3, 3);
  values.set_current(caller_module);
  sc.OPEN_SCREEN(caller);
  // A screen belongs to the module that is current when it opens, so set_current has to come
  // before OPEN_SCREEN.
  values.set_current(callee_module);  // a called procedure opens two screens
  sc.OPEN_SCREEN(callee1);
  sc.OPEN_SCREEN(callee2);
  sc.close_owned_by(callee_module);  // it returns
  EXPECT_EQ(sc.depth(), 1u);
  EXPECT_TRUE(sc.is_open(caller));
  // A second call for the same module finds nothing of its own and leaves the caller's screen
  // alone, although that one is now on top.
  sc.close_owned_by(callee_module);
  EXPECT_EQ(sc.depth(), 1u);
  sc.OPEN_SCREEN(callee1);
  sc.OPEN_SCREEN(callee2);
  // The argument is the depth to go back to: of three open screens, the two above depth 1 close.
  sc.close_since(1);
  EXPECT_TRUE(sc.is_open(caller));
}

}  // namespace
}  // namespace kt::screens
