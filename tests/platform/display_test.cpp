/*
 * Checks the display model with no terminal: the code page's mapping to Unicode and back, then a
 * grid of 25 rows by 80 columns whose cells hold a character and an attribute. Positions are row,
 * then column, from 0. Text and rectangles that reach past an edge are cut and not refused.
 */
#include <gtest/gtest.h>

#include "platform/display.h"

namespace kt::platform {
namespace {

TEST(Cp437, MapsTheCodePage) {
  struct M {
    std::uint8_t ch;
    char32_t cp;
    const char* utf8;
  };
  // Low codes such as 0x01 and 0x7F map to pictures and not to control characters; 0 shows as a
  // space.
  const M table[] = {{0xC9, 0x2554, "╔"}, {0xCD, 0x2550, "═"}, {0xBA, 0x2551, "║"}, {0xB0, 0x2591, "░"},
                     {0xE1, 0x00DF, "ß"}, {0x00, 0x0020, " "},  {0x41, 0x0041, "A"}, {0x01, 0x263A, "☺"},
                     {0x7F, 0x2302, "⌂"}, {0x80, 0x00C7, "Ç"},  {0xDB, 0x2588, "█"}, {0xFF, 0x00A0, "\u00a0"}};
  for (const M& m : table) {
    EXPECT_EQ(cp437_to_unicode(m.ch), m.cp) << int(m.ch);
    EXPECT_EQ(cp437_to_utf8(m.ch), m.utf8) << int(m.ch);
  }
}

TEST(Cp437, EveryCodeButZeroComesBack) {
  // Code 0 maps to U+0020 just as 0x20 does, so the way back can give only one of them, and it
  // gives 0x20.
  for (int ch = 1; ch < 256; ++ch) {
    auto back = unicode_to_cp437(cp437_to_unicode(static_cast<std::uint8_t>(ch)));
    ASSERT_TRUE(back) << ch;
    EXPECT_EQ(*back, ch);
  }
  EXPECT_FALSE(unicode_to_cp437(0x20AC));  // no euro sign in the code page
}

TEST(Display, StartsBlankInLightGreyOnBlack) {
  Display d;
  EXPECT_EQ(d.at(0, 0), (Cell{' ', 0x07}));
  EXPECT_EQ(d.at(24, 79), (Cell{' ', 0x07}));
  EXPECT_EQ(d.row_text(3), std::string(80, ' '));
}

TEST(Display, FillIsInclusiveAndClipped) {
  Display d;
  d.fill(1, 2, 3, 4, Cell{'x', 0x1F});
  EXPECT_EQ(d.at(1, 2), (Cell{'x', 0x1F}));
  EXPECT_EQ(d.at(3, 4), (Cell{'x', 0x1F}));
  EXPECT_EQ(d.at(4, 4).ch, ' ');
  EXPECT_EQ(d.at(3, 5).ch, ' ');
  EXPECT_EQ(d.at(0, 2).ch, ' ');
  // Rows 23 to 30 and columns 78 to 90 are cut to four cells: rows 23 and 24, columns 78 and 79.
  d.fill(23, 78, 30, 90, Cell{'#', 0x70});
  EXPECT_EQ(d.at(24, 79), (Cell{'#', 0x70}));
  EXPECT_EQ(d.at(23, 77).ch, ' ');
}

TEST(Display, WriteTextClipsAtRightEdge) {
  Display d;
  d.write_text(5, 76, "ABCDEFG", 0x4E);
  // Seven letters from column 76 would end at 82; A to D fill 76 to 79 and the rest are dropped.
  EXPECT_EQ(d.row_text(5).substr(74), "  ABCD");
  EXPECT_EQ(d.at(5, 79), (Cell{'D', 0x4E}));
  d.write_text(25, 0, "off the display", 0x07);  // ignored, no crash
  // X and Y fall at columns -2 and -1, so Z lands in column 0.
  d.write_text(0, -2, "XYZ", 0x07);
  EXPECT_EQ(d.at(0, 0).ch, 'Z');
}

TEST(Display, ScrollUpMovesTheRectangleOnly) {
  Display d;
  d.write_text(1, 0, "1111111", 0x07);
  d.write_text(2, 0, "2222222", 0x07);
  d.write_text(3, 0, "3333333", 0x07);
  d.write_text(4, 0, "4444444", 0x07);
  // Rows 2 and 3 move up one, in columns 0 to 3 only: row 2 takes 3333 and keeps its 222, while
  // row 3 gets four blanks in the new attribute and keeps its 333.
  d.scroll_up(2, 0, 3, 3, 0x17);
  EXPECT_EQ(d.row_text(1).substr(0, 7), "1111111");
  EXPECT_EQ(d.row_text(2).substr(0, 7), "3333222");
  EXPECT_EQ(d.row_text(3).substr(0, 7), "    333");
  EXPECT_EQ(d.row_text(4).substr(0, 7), "4444444");
  EXPECT_EQ(d.at(3, 0), (Cell{' ', 0x17}));
  EXPECT_EQ(d.at(3, 4), (Cell{'3', 0x07}));
}

TEST(Display, GenerationCountsChangesOnly) {
  Display d;
  auto g = d.generation();
  d.put_char(0, 0, ' ', 0x07);  // same as before
  EXPECT_EQ(d.generation(), g);
  d.put_char(0, 0, 'a', 0x07);
  EXPECT_GT(d.generation(), g);
  g = d.generation();
  // A new display already has these cursor values, so setting them is no change.
  d.set_cursor(0, 0);
  d.set_cursor_visible(false);
  EXPECT_EQ(d.generation(), g);
  d.set_cursor(4, 5);
  EXPECT_GT(d.generation(), g);
}

TEST(Display, PictureIsUtf8Lines) {
  Display d;
  d.put_char(0, 0, 0xC9, 0x1F);
  d.put_char(0, 1, 0xCD, 0x1F);
  d.put_char(0, 2, 0xBB, 0x1F);
  d.put_char(1, 0, 0x00, 0x1F);  // shows blank
  d.write_text(1, 1, "Hi", 0x1F);
  std::string pic = d.picture();
  std::string first = pic.substr(0, pic.find('\n'));
  // Each row keeps its trailing blanks: 3 frame cells and 77 spaces make 80. A box character takes
  // 3 bytes, so rows are found by their newlines and not by a fixed length.
  EXPECT_EQ(first, "╔═╗" + std::string(77, ' '));
  std::size_t second_start = pic.find('\n') + 1;
  EXPECT_EQ(pic.substr(second_start, 3), " Hi");
  int lines = 0;
  for (char c : pic) lines += c == '\n';
  EXPECT_EQ(lines, 25);
}

}  // namespace
}  // namespace kt::platform
