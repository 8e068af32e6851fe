// The two windows of the version 6 to 7 converter, as the converter declares
// them, opened the way it opens them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "converters/upgrade67/screens67.h"
#include "tests/converters/framed_window.h"
#include "tests/runtime/screens/rig.h"

namespace kt::screens {
namespace {

using testing::Rig;

using kt::testing::framed;
using Text = kt::testing::TextAt;

// Row and column count from 1 at the window's own corner, frame included: with the window at row
// 2, column 19, the entry {9, 4} lands on display row 2 + 9 - 1 = 10, column 19 + 4 - 1 = 22.
const std::vector<Text> opening_texts = {
    {2, 6, "CONVERT KINTALLY FILES"},
    {3, 7, "FROM VERSION 6.X TO VERSION 7.X"},
    {5, 5, "THIS PROGRAM ASSUMES THAT THE FILES"},
    {6, 7, "TO BE CONVERTED ARE IN THE SAME"},
    {7, 10, "DIRECTORY AS THIS PROGRAM."},
    {9, 4, "IF YOUR DATA FILES ARE NOT VERSION 6.X"},
    {10, 5, "RUN THE UPLIFT60.EXE PROGRAM FIRST!"},
    {12, 6, "PRESS \"ENTER\" TO CONVERT THE FILES"},
    {13, 15, "OR \"ESC\" TO EXIT"},
};

const std::vector<Text> progress_texts = {
    {4, 3, "CONVERTING"}, {6, 8, "PROCESSING RECORD"}, {7, 11, "OF"}, {7, 24, "RECORDS"}};

using upgrade67::opening_screen;

// The converter's progress screen and the element indexes of its fields.
struct ProgressScreen {
  // The member order matters: fields is declared first, so it is constructed before
  // progress_screen receives it to build s.
  ProgressScreen() : s(upgrade67::progress_screen(fields)) {}
  upgrade67::ProgressFields fields;
  ScreenStructure s;
};

// What UPLIFT67 does first: grey on blue, the whole display cleared.
void start(Rig& rig) {
  // The override comes before the clear so that the blanks around the windows also get attribute
  // 0x17: background 1 in the high half, foreground 7 in the low.
  rig.layer.colours.SET_COLOURS(7, 1, std::nullopt);
  rig.screens().CLEAR_AREA(1, 1, 25, 80);
}

TEST(ProgramScreens, OpeningScreenCellForCell) {
  Rig rig;
  start(rig);
  const auto s = opening_screen();
  rig.screens().OPEN_SCREEN(s);
  const auto rows = framed(14, 43, {4, 8, 11}, opening_texts);
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      // The window covers 14 rows from 2 and 43 columns from 19. Subtracting those origins gives
      // zero-based indexes, so cell (10, 22) is compared with rows[8][3].
      const bool inside = r >= 2 && r <= 15 && c >= 19 && c <= 61;
      const char expected = inside ? rows[static_cast<std::size_t>(r - 2)][static_cast<std::size_t>(c - 19)] : ' ';
      ASSERT_EQ(rig.cell(r, c), (platform::Cell{static_cast<std::uint8_t>(expected), 0x17})) << r << "," << c;
    }
  }
  EXPECT_EQ(rig.display().border(), 0);
  EXPECT_EQ(rig.text(10, 22, 38), "IF YOUR DATA FILES ARE NOT VERSION 6.X");
}

TEST(ProgramScreens, OpeningScreenWithoutTheOverrideShowsItsOwnColours) {
  Rig rig;
  // start is left out on purpose: its SET_COLOURS would turn every attribute below into 0x17.
  rig.screens().CLEAR_AREA();
  const auto s = opening_screen();
  rig.screens().OPEN_SCREEN(s);
  EXPECT_EQ(rig.cell(2, 19).attr, 0x1F);
  EXPECT_EQ(rig.cell(10, 22).attr, 0x9F);  // the text on the fill area
  EXPECT_EQ(rig.cell(11, 59).attr, 0x9F);  // the fill area's last cell
  // Columns 21 and 22 lie on either side of the fill area's left edge; 0x9F is 0x1F with the top
  // bit set.
  EXPECT_EQ(rig.cell(10, 21).attr, 0x1F);
  EXPECT_EQ(rig.cell(10, 19).ch, 0xBA);    // the side edge keeps the screen's colour
  EXPECT_EQ(rig.cell(10, 19).attr, 0x1F);
}

TEST(ProgramScreens, ProgressScreenAndItsFields) {
  Rig rig;
  start(rig);
  ProgressScreen p;
  auto& sc = rig.screens();
  sc.OPEN_SCREEN(p.s);
  sc.SHOW_FIELDS();
  // No field has been written yet, so the window must show its frame and fixed texts alone.
  const auto rows = framed(8, 40, {3, 5}, progress_texts);
  for (int r = 2; r <= 9; ++r) EXPECT_EQ(rig.text(r, 21, 40), rows[static_cast<std::size_t>(r - 2)]) << r;
  EXPECT_TRUE(testing::all_attr(rig, 1, 1, 25, 80, 0x17));
  EXPECT_EQ(rig.cell(2, 20).ch, ' ');
  EXPECT_EQ(rig.cell(2, 61).ch, ' ');
  sc.write_field(p.s, p.fields.status_text, 1, "CONVERTING PROFILE.DAT");
  sc.write_field(p.s, p.fields.file_desc, 1, "1850 CENSUS");
  sc.write_number(p.s, p.fields.record_total, 1, 250);
  // The count is read before anything has written it and must then give 0, not an empty optional:
  // three rounds of read and add one end in the 3 expected below.
  for (int i = 0; i < 3; ++i) sc.write_number(p.s, p.fields.record_count, 1, *sc.read_number(p.s, p.fields.record_count, 1) + 1);
  // t must not be longer than n, or the unsigned subtraction wraps.
  auto padded = [](std::string t, std::size_t n) { return t.append(n - t.size(), ' '); };
  EXPECT_EQ(rig.text(3, 23, 36), padded("CONVERTING PROFILE.DAT", 36));
  EXPECT_EQ(rig.text(5, 23, 36), "CONVERTING " + padded("1850 CENSUS", 25));
  EXPECT_EQ(rig.text(7, 21, 40), "\xBA      PROCESSING RECORD         3     \xBA");
  EXPECT_EQ(rig.text(8, 21, 40), "\xBA         OF       250 RECORDS         \xBA");
  EXPECT_TRUE(testing::all_attr(rig, 1, 1, 25, 80, 0x17));
  sc.CLOSE_SCREEN(p.s);
  EXPECT_EQ(rig.text(5, 21, 40), std::string(40, ' '));
}

// The key loop of the opening screen: Enter or keypad Enter converts, Esc
// leaves, any other key sounds the default tone and changes nothing.
KeyCode opening_choice(Rig& rig) {
  const auto s = opening_screen();
  auto& sc = rig.screens();
  sc.OPEN_SCREEN(s);
  sc.SHOW_FIELDS();
  const auto shown = rig.display().picture();
  for (;;) {
    const KeyCode k = rig.layer.keyboard.ASK();
    if (k == key::enter || k == key::esc) break;
    rig.layer.sound.SOUND();
    EXPECT_EQ(rig.display().picture(), shown);
  }
  sc.close_top();
  // k ended with the loop, so the answer comes from LAST_KEY, which must still hold the key after
  // the window has closed.
  return rig.layer.keyboard.LAST_KEY() == key::esc ? key::esc : key::enter;
}

TEST(ProgramScreens, OpeningScreenKeys) {
  struct Case {
    const char* name;
    std::string keys;
    KeyCode result;
    int tones;
  };
  // The last case sends x, a space, cursor up, a line feed and F1 before Enter. Each escape
  // sequence must count as one key, and the line feed is not Enter, which makes five tones.
  const Case cases[] = {
      {"Enter", "\r", key::enter, 0},
      {"keypad Enter", "\x1bOM", key::enter, 0},
      {"Esc", "\x1b", key::esc, 0},
      {"wrong keys first", "x \x1b[A\n\x1bOP\r", key::enter, 5},
  };
  for (const auto& c : cases) {
    Rig rig(c.keys);
    start(rig);
    EXPECT_EQ(opening_choice(rig), c.result) << c.name;
    EXPECT_EQ(rig.bells(), c.tones) << c.name;
    // Closing gives back the blank blue display.
    EXPECT_TRUE(testing::all_attr(rig, 1, 1, 25, 80, 0x17)) << c.name;
    EXPECT_EQ(rig.text(2, 19, 43), std::string(43, ' ')) << c.name;
  }
}

}  // namespace
}  // namespace kt::screens
