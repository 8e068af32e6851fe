/*
 * Drives single screen fields on a headless run time: a test builds a ScreenStructure, opens it on
 * the rig's Screens, writes or shows a field, then compares the display cells and the value read
 * back. A field is named by its structure and its index in the elements, and it takes part while
 * its screen is the open one, so OPEN_SCREEN comes before the writes. Numbers pass through the
 * field's picture in both directions, while string fields are cut or filled to their width.
 */
#include <gtest/gtest.h>

#include "rig.h"
#include "runtime/screens/screen_builder.h"
#include "tests/runtime/values/pictures.h"

namespace kt::screens {
namespace {

namespace b = build;
using testing::Rig;

// A screen with one numeric field of the given picture at display row 4,
// column 7.
struct NumberScreen {
  explicit NumberScreen(std::vector<std::uint8_t> picture) {
    s.height = 5;
    s.width = 40;
    s.row = [] { return 3L; };
    s.col = [] { return 5L; };
    // Field row 2, column 3 of a screen placed at row 3, column 5 gives display row 3 + 2 - 1 = 4
    // and column 5 + 3 - 1 = 7, where the tests look.
    s.elements.push_back(b::numeric_field(2, 3, std::move(picture)));
  }
  ScreenStructure s;
};

TEST(ScreenNumbers, CounterOfNinePositions) {
  Rig rig;
  NumberScreen n(values::counter_picture(9));
  auto& sc = rig.screens();
  sc.OPEN_SCREEN(n.s);
  struct Case {
    double value;
    const char* shown;
  };
  const Case cases[] = {
      {0, "         "},          {1, "        1"},          {42, "       42"},
      {123456789, "123456789"}, {1234567890, "*********"}, {99999999999.0, "*********"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(sc.write_number(n.s, 0, 1, c.value));
    EXPECT_EQ(rig.text(4, 7, 9), c.shown) << c.value;
    // A number too wide for nine positions leaves stars in place of its digits, so the way back is
    // checked below 1e9.
    if (c.value < 1e9) {
      EXPECT_EQ(sc.read_number(n.s, 0, 1), c.value);
    }
  }
}

TEST(ScreenNumbers, LeadingZerosWhereThePositionKeepsThem) {
  std::vector<std::uint8_t> p = values::counter_picture(5, false);  // 0 no longer blank
  // A position takes two bytes, so this sets the second byte of position 1, counted from 0. The
  // zero then stands as the second character in each result below.
  p[values::picture::positions + 2 * 1 + 1] = values::picture::digit;  // a zero shows here
  Rig rig;
  NumberScreen n(p);
  auto& sc = rig.screens();
  sc.OPEN_SCREEN(n.s);
  sc.write_number(n.s, 0, 1, 0);
  EXPECT_EQ(rig.text(4, 7, 5), " 0  0");
  sc.write_number(n.s, 0, 1, 12);
  EXPECT_EQ(rig.text(4, 7, 5), " 0 12");
  // The sign takes the blank next to the first digit and leaves the kept zero where it is.
  sc.write_number(n.s, 0, 1, -12);
  EXPECT_EQ(rig.text(4, 7, 5), " 0-12");
}

TEST(ScreenNumbers, ReadsBlanksAsZero) {
  Rig rig;
  NumberScreen n(values::counter_picture(6));
  auto& sc = rig.screens();
  sc.OPEN_SCREEN(n.s);
  sc.write_field(n.s, 0, 1, "      ");
  EXPECT_EQ(sc.read_number(n.s, 0, 1), 0);
  // A blank between digits counts as a zero in its own place: 0 0 1 0 0 5 makes 1005, where
  // skipping the blank would give 105.
  sc.write_field(n.s, 0, 1, "  1 05");
  EXPECT_EQ(sc.read_number(n.s, 0, 1), 1005);
}

// The sign and the decimals of a value reach the screen, and come back.
TEST(ScreenNumbers, NegativeAndDecimalValuesAreShownWhole) {
  Rig rig;
  NumberScreen counter(values::counter_picture(9));
  NumberScreen money(values::testing::money_picture());
  auto& sc = rig.screens();
  sc.OPEN_SCREEN(counter.s);
  sc.write_number(counter.s, 0, 1, -42);
  EXPECT_EQ(rig.text(4, 7, 9), "      -42");
  EXPECT_EQ(sc.read_number(counter.s, 0, 1), -42);
  // Both screens put their field on the same cells, so the counter's screen is closed before the
  // money field is checked there.
  sc.CLOSE_SCREEN(counter.s);

  std::string bound = "-7.5";
  // SHOW_FIELDS takes "-7.5" from the first closure, and the picture adds the second decimal. Both
  // closures hold bound by reference, so it has to outlive the calls made on this screen.
  money.s.elements[0].variable = {[&] { return bound; }, [&](std::string_view v) { bound = v; }};
  sc.OPEN_SCREEN(money.s);
  sc.SHOW_FIELDS();
  EXPECT_EQ(rig.text(4, 7, 10), "     -7.50");
  EXPECT_EQ(sc.read_number(money.s, 0, 1), -7.5);
  sc.write_number(money.s, 0, 1, 1234.5);
  EXPECT_EQ(rig.text(4, 7, 10), "  1,234.50");
  EXPECT_EQ(sc.read_number(money.s, 0, 1), 1234.5);
  sc.write_number(money.s, 0, 1, -3.25);
  EXPECT_EQ(rig.text(4, 7, 10), "     -3.25");
  EXPECT_EQ(sc.read_number(money.s, 0, 1), -3.25);
}

// A screen with a string field and a 9-position numeric field, 5 by 40 at
// row 3 column 5.
struct FieldScreen {
  FieldScreen() {
    s.height = 5;
    s.width = 40;
    s.attr = 0x1F;
    s.row = [] { return 3L; };
    s.col = [] { return 5L; };
    s.elements.push_back(b::string_field(2, 3, 10));
    s.elements.push_back(b::numeric_field(3, 14, values::counter_picture(9)));
  }
  ScreenStructure s;
  static constexpr int text_field = 0;
  static constexpr int count_field = 1;
};

TEST(ScreenFields, ShowBlanksWhenOpenedAndTakeValuesThroughThePicture) {
  Rig rig;
  rig.blue_display();
  FieldScreen f;
  auto& sc = rig.screens();
  sc.OPEN_SCREEN(f.s);
  EXPECT_EQ(rig.text(5, 18, 9), "         ");
  EXPECT_TRUE(sc.write_number(f.s, f.count_field, 1, 1));
  EXPECT_EQ(rig.text(5, 18, 9), "        1");
  // The screen declares 0x1F, yet the digit stands in 0x17, because blue_display set colours 7 on
  // 1 as an override before the opening. Column 26 is the field's last position, 18 + 9 - 1.
  EXPECT_EQ(rig.cell(5, 26).attr, 0x17);
  sc.write_number(f.s, f.count_field, 1, 1234567890);
  EXPECT_EQ(rig.text(5, 18, 9), "*********");
  sc.write_number(f.s, f.count_field, 1, 0);
  EXPECT_EQ(rig.text(5, 18, 9), "         ");
  // Reading the field back as a number, as INCREMENT does.
  sc.write_number(f.s, f.count_field, 1, 41);
  EXPECT_EQ(sc.read_number(f.s, f.count_field, 1), 41);
  sc.write_number(f.s, f.count_field, 1, *sc.read_number(f.s, f.count_field, 1) + 1);
  EXPECT_EQ(rig.text(5, 18, 9), "       42");
}

TEST(ScreenFields, TextIsFilledWithBlanksToTheWidth) {
  Rig rig;
  FieldScreen f;
  auto& sc = rig.screens();
  sc.OPEN_SCREEN(f.s);
  sc.write_field(f.s, f.text_field, 1, "ABCDEFGHIJKLMNOP");
  // Sixteen letters are cut at ten; the column after the field is read too, to show that nothing
  // spills over.
  EXPECT_EQ(rig.text(4, 7, 11), "ABCDEFGHIJ ");
  // The blanks after XY also wipe out C to J of the longer text, and they are part of what
  // read_field returns.
  sc.write_field(f.s, f.text_field, 1, "XY");
  EXPECT_EQ(rig.text(4, 7, 11), "XY         ");
  EXPECT_EQ(sc.read_field(f.s, f.text_field, 1), "XY        ");
}

TEST(ScreenFields, BelongToTheOpenScreenOnly) {
  Rig rig;
  FieldScreen f;
  ScreenStructure other;
  other.height = 2;
  other.width = 2;
  other.row = [] { return 20L; };
  other.col = [] { return 70L; };
  auto& sc = rig.screens();
  EXPECT_FALSE(sc.write_field(f.s, f.text_field, 1, "NOT OPEN"));
  EXPECT_EQ(rig.text(4, 7, 8), "        ");
  sc.OPEN_SCREEN(f.s);
  // The second screen is 2 by 2 at row 20, column 70 and hides no cell of the first, so the
  // refusal follows from which screen was opened last, not from overlap.
  sc.OPEN_SCREEN(other);
  EXPECT_FALSE(sc.write_field(f.s, f.text_field, 1, "COVERED"));
  EXPECT_FALSE(sc.read_field(f.s, f.text_field, 1).has_value());
  sc.CLOSE_SCREEN(other);
  EXPECT_TRUE(sc.write_field(f.s, f.text_field, 1, "OPEN"));
  EXPECT_EQ(rig.text(4, 7, 4), "OPEN");
}

TEST(ScreenFields, ShowFieldsDrawsBoundVariablesOnly) {
  Rig rig;
  FieldScreen f;
  std::string value = "BOUND";
  f.s.elements[0].variable = {[&] { return value; }, [&](std::string_view v) { value = v; }};
  auto& sc = rig.screens();
  sc.OPEN_SCREEN(f.s);
  sc.write_number(f.s, f.count_field, 1, 7);
  sc.SHOW_FIELDS();
  EXPECT_EQ(rig.text(4, 7, 10), "BOUND     ");
  EXPECT_EQ(rig.text(5, 18, 9), "        7");
  value = "LATER";
  // The range counts from 1, so 2, 2 passes over the text field at index 0, and the old text stays
  // until 1, 1 redraws it.
  sc.SHOW_FIELDS(2, 2);
  EXPECT_EQ(rig.text(4, 7, 5), "BOUND");
  sc.SHOW_FIELDS(1, 1);
  EXPECT_EQ(rig.text(4, 7, 5), "LATER");
}

}  // namespace
}  // namespace kt::screens
