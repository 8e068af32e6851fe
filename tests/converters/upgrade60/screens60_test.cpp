// UPLIFT60's question screen and conversion screen, cell for cell, opened
// over whatever the display showed before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converters/upgrade60/screens60.h"
#include "tests/converters/framed_window.h"
#include "tests/runtime/screens/rig.h"

namespace kt::upgrade60 {
namespace {

using screens::testing::Rig;

using kt::testing::framed;
using kt::testing::TextAt;

// The display before the program: a dot in grey on black in every cell.
void fill_before(Rig& rig) {
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) rig.display().put(r, c, platform::Cell{'.', 0x07});
}

// The window's cells at (top, left), and the display's dots around it.
void expect_window(const Rig& rig, int top, int left, const std::vector<std::string>& rows) {
  const int h = static_cast<int>(rows.size()), w = static_cast<int>(rows[0].size());
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const bool inside = r >= top && r < top + h && c >= left && c < left + w;
      const platform::Cell want =
          inside ? platform::Cell{static_cast<std::uint8_t>(rows[static_cast<std::size_t>(r - top)]
                                                                [static_cast<std::size_t>(c - left)]),
                                  0x4F}
                 : platform::Cell{'.', 0x07};
      ASSERT_EQ(rig.cell(r, c), want) << r << "," << c;
    }
  }
}

TEST(Upgrade60Screens, QuestionScreenAtRow9Column14) {
  Rig rig;
  fill_before(rig);
  const auto before = rig.display().picture();
  std::string answer = "   ";
  const auto s = question_screen({[&] { return answer; }, [&](std::string_view v) { answer = v; }});
  rig.screens().OPEN_SCREEN(s);
  rig.screens().SHOW_FIELDS();
  // Neither the entry stop nor the prompt shows anything until it runs; the
  // choice shows its items.
  auto rows = framed(9, 55, {3, 7},
                     {{2, 9, "KINTALLY DATA FILE CONVERTER"},
                      {4, 3, "ARE YOU CONVERTING FILES FROM VERSION 5.0 OR LATER?"},
                      {6, 25, "YES"},
                      {6, 31, "NO"}});
  expect_window(rig, 9, 14, rows);
  EXPECT_EQ(rig.display().border(), 0);
  EXPECT_EQ(s.field_count(), 3);
  rig.screens().CLOSE_SCREEN(s);
  EXPECT_EQ(rig.display().picture(), before);
}

TEST(Upgrade60Screens, QuestionKeysFieldByField) {
  struct Case {
    const char* keys;
    std::vector<int> fields;  // where each ACCEPT returns
    const char* answer;
  };
  const Case cases[] = {
      {"y\n", {1, 2, 3}, "YES"},
      {"n\n", {1, 2, 3}, "NO"},
      {"\r\n", {1, 2, 3}, "YES"},         // Enter stores the current item
      {"\x1b[B\n", {1, 2, 3}, "   "},     // Down completes without storing
      {"\x1b[C\t\n", {1, 2, 3}, "   "},   // Tab on NO completes without storing
      {"\x1b", {1, 1}, "   "},            // Esc on the choice: back to the entry stop
      {"n\x1b\x1b", {1, 2, 1}, "NO"},     // Esc on the prompt, Esc on the choice
      {"n\x1b[A\x1b", {1, 2, 1}, "NO"},   // Up on the prompt does the same
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    Rig rig(c.keys);
    std::string answer = "   ";
    const auto s = question_screen({[&] { return answer; }, [&](std::string_view v) { answer = v; }});
    rig.screens().OPEN_SCREEN(s);
    std::vector<int> seen;
    for (std::size_t k = 0; k < c.fields.size(); ++k) {
      rig.screens().ACCEPT();
      seen.push_back(rig.screens().CURRENT_FIELD());
    }
    EXPECT_EQ(seen, c.fields);
    EXPECT_EQ(answer, c.answer);
  }
}

TEST(Upgrade60Screens, ConversionScreenAndItsFields) {
  Rig rig;
  fill_before(rig);
  ConversionFields f;
  const auto s = conversion_screen(f);
  auto& sc = rig.screens();
  sc.OPEN_SCREEN(s);
  sc.SHOW_FIELDS();
  expect_window(rig, 10, 21, framed(7, 41, {3}, {{4, 3, "DATA FILE :"}, {6, 3, "RECORD    :"}, {6, 24, "OF"}}));
  sc.write_field(s, f.status_text, 1, "CONVERTING RECORDS TO NEW FORMAT");
  sc.write_field(s, f.file_desc, 1, "CENSUS DATA FILE");
  sc.write_number(s, f.record_count, 1, 41);
  sc.write_number(s, f.record_total, 1, 123456);
  EXPECT_EQ(rig.text(11, 26, 32), "CONVERTING RECORDS TO NEW FORMAT");
  EXPECT_EQ(rig.text(13, 35, 25), "CENSUS DATA FILE         ");
  EXPECT_EQ(rig.text(15, 23, 37), "RECORD    :     41   OF  123456      ");
  EXPECT_EQ(rig.cell(15, 40).attr, 0x4F);
}

}  // namespace
}  // namespace kt::upgrade60
