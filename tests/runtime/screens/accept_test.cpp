#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "rig.h"
#include "runtime/screens/screen_builder.h"

namespace kt::screens {
namespace {

namespace b = build;
using testing::Rig;

// Keys as a terminal sends them.
const std::string right = "\x1b[C", left = "\x1b[D", up = "\x1b[A", down = "\x1b[B", tab = "\t",
                  shift_tab = "\x1b[Z", home = "\x1b[H", end = "\x1b[F", enter = "\r", esc = "\x1b";

// A question screen: an entry stop, a choice field and a prompt field, as
// field 1, 2 and 3, at row 9 column 14.
struct Question {
  explicit Question(std::vector<ChoiceItem> items = {{"YES", 6, 25}, {"NO", 6, 31}},
                    std::uint16_t flags = element_flag::choice_pick_stores | element_flag::highlight_swap) {
    s.height = 9;
    s.width = 55;
    s.attr = 0x4F;
    s.row = [] { return 9L; };
    s.col = [] { return 14L; };
    s.elements.push_back(b::fixed_text(2, 9, "A QUESTION"));
    s.elements.push_back(b::entry_stop(6, 21));
    s.elements.push_back(b::choice_field(6, 21, std::move(items),
                                         {[this] { return answer; }, [this](std::string_view v) {
                                            answer = v;
                                            ++stores;
                                          }},
                                         flags, 0x4F));
    s.elements.push_back(b::prompt_field(8, 14, "PRESS CTRL + ENTER IF CORRECT", 0x4F));
  }
  ScreenStructure s;
  std::string answer = "   ";
  int stores = 0;
};

// Runs ACCEPT once and gives the field it returned at.
int accept(Rig& rig) {
  rig.screens().ACCEPT();
  return rig.screens().CURRENT_FIELD();
}

TEST(Accept, EntryStopCompletesAtOnceWithoutAKey) {
  Rig rig("y");
  Question q;
  rig.screens().OPEN_SCREEN(q.s);
  EXPECT_EQ(accept(rig), 1);
  EXPECT_EQ(rig.layer.keyboard.LAST_KEY(), 0);
  EXPECT_EQ(accept(rig), 2);  // the choice field read the y
  EXPECT_EQ(rig.layer.keyboard.LAST_KEY(), 'y');
}

TEST(Accept, TwoItemRowRightRightThenTab) {
  Rig rig;
  Question q({{"YES", 6, 25}, {"NO", 6, 31}}, element_flag::highlight_swap);
  auto& sc = rig.screens();
  sc.OPEN_SCREEN(q.s);
  sc.SELECT_FIELD(2);
  // Right goes to NO, a second Right wraps back to YES: Enter shows where.
  rig.platform->keys = std::make_unique<platform::ScriptedKeys>(right + enter);
  EXPECT_EQ(accept(rig), 2);
  EXPECT_EQ(q.answer, "NO");
  sc.SELECT_FIELD(2);
  q.answer = "YES";
  rig.platform->keys = std::make_unique<platform::ScriptedKeys>(right + right + enter);
  EXPECT_EQ(accept(rig), 2);
  EXPECT_EQ(q.answer, "YES");
  // From the second item Tab completes the field without storing.
  sc.SELECT_FIELD(2);
  q.answer = "NO";
  q.stores = 0;
  rig.platform->keys = std::make_unique<platform::ScriptedKeys>(tab + "x");
  EXPECT_EQ(accept(rig), 2);
  EXPECT_EQ(q.stores, 0);
  EXPECT_EQ(rig.layer.keyboard.LAST_KEY(), key::tab);
}

TEST(Accept, ChoiceKeysMoveAndStore) {
  // Items on two rows: A B C on row 2, D E on row 4; F blank (all its cells
  // are blanks) on row 4.
  const std::vector<ChoiceItem> items = {{"AA", 2, 5}, {"BB", 2, 10}, {"CC", 2, 15},
                                         {"DD", 4, 5}, {"EE", 4, 12}, {"  ", 4, 20}};
  struct Case {
    const char* name;
    std::string answer;  // the variable before
    std::string keys;
    std::uint16_t flags;
    int field;         // where ACCEPT returns
    std::string after; // the variable after
  };
  const std::uint16_t wrap = element_flag::choice_wrap;
  const Case cases[] = {
      {"current item from the variable", "CC", enter, 0, 2, "CC"},
      {"first item when nothing matches", "ZZ", enter, 0, 2, "AA"},
      {"Left wraps to the row's end", "AA", left + enter, 0, 2, "CC"},
      {"Down to the nearest item below", "BB", down + enter, 0, 2, "EE"},
      {"Up to the nearest item above", "DD", up + enter, 0, 2, "AA"},
      {"Down below the last row completes", "DD ", down, 0, 2, "DD "},
      {"Down below the last row stores with bit 8", "DD ", down, wrap, 2, "DD"},
      {"Up from the first row leaves back", "BB", up + "\r", 0, 1, "BB"},
      {"Tab passes the blank item and completes", "EE", tab, 0, 2, "EE"},
      {"Tab wraps with bit 8", "EE", tab + enter, wrap, 2, "AA"},
      {"Shift+Tab before the first leaves back", "AA", shift_tab, 0, 1, "AA"},
      {"Shift+Tab wraps with bit 8 over the blank item", "AA", shift_tab + enter, wrap, 2, "EE"},
      {"End passes back over the blank item", "AA", end + enter, 0, 2, "EE"},
      {"Home", "EE", home + enter, 0, 2, "AA"},
      {"letter picks without storing", "AA", std::string("d") + enter, 0, 2, "DD"},
      {"Esc leaves back", "AA", esc, 0, 1, "AA"},
  };
  for (const auto& c : cases) {
    Rig rig(c.keys);
    Question q(items, c.flags | element_flag::highlight_swap);
    q.answer = c.answer;
    auto& sc = rig.screens();
    sc.OPEN_SCREEN(q.s);
    sc.SELECT_FIELD(2);
    EXPECT_EQ(accept(rig), c.field) << c.name;
    EXPECT_EQ(q.answer, c.after) << c.name;
  }
}

TEST(Accept, PickingKeyWithBit12MatchesOrSoundsTheTone) {
  Rig rig("x" + std::string("\x1bn"));
  Question q;
  auto& sc = rig.screens();
  sc.OPEN_SCREEN(q.s);
  sc.SELECT_FIELD(2);
  // x matches nothing: a tone, nothing stored, still waiting; Alt+N then
  // picks NO, stores it and completes.
  EXPECT_EQ(accept(rig), 2);
  EXPECT_EQ(rig.bells(), 1);
  EXPECT_EQ(q.answer, "NO");
  EXPECT_EQ(q.stores, 1);
  EXPECT_EQ(rig.layer.keyboard.LAST_KEY(), key::alt_base + 'N');
}

TEST(Accept, WrongKeyChangesNothingOnTheDisplay) {
  Rig rig("x");
  Question q;
  auto& sc = rig.screens();
  sc.OPEN_SCREEN(q.s);
  const auto before = rig.display().picture();
  sc.SELECT_FIELD(2);
  rig.platform->keys = std::make_unique<platform::ScriptedKeys>("x" + enter);
  accept(rig);
  EXPECT_EQ(rig.display().picture(), before);
  EXPECT_EQ(q.answer, "YES");
}

TEST(Accept, CurrentItemIsHighlightedWhileAKeyIsAwaited) {
  Rig rig;
  rig.blue_display();
  Question q;
  auto& sc = rig.screens();
  sc.OPEN_SCREEN(q.s);
  sc.SELECT_FIELD(2);
  std::uint8_t seen = 0;
  rig.layer.keyboard.idle_procedure = [&] { seen = rig.cell(14, 38).attr; };
  rig.platform->keys = std::make_unique<platform::ScriptedKeys>(enter);
  accept(rig);
  EXPECT_EQ(seen, 0x71);                    // YES in the highlight, under the override
  EXPECT_EQ(rig.cell(14, 38).attr, 0x17);   // and back afterwards
  EXPECT_EQ(rig.text(14, 38, 3), "YES");
}

TEST(Accept, CursorStandsOnTheCurrentItemWhileAKeyIsAwaited) {
  // Without the highlight flag the current item looks like the others: the
  // cursor shows which one it is.
  Rig rig;
  Question q({{"YES", 6, 25}, {"NO", 6, 31}}, element_flag::choice_pick_stores);
  auto& sc = rig.screens();
  auto& d = rig.display();
  d.set_cursor(2, 3);
  sc.OPEN_SCREEN(q.s);
  sc.SELECT_FIELD(2);
  std::vector<std::tuple<int, int, bool>> seen;
  rig.layer.keyboard.idle_procedure = [&] { seen.emplace_back(d.cursor_row(), d.cursor_col(), d.cursor_visible()); };
  rig.platform->keys = std::make_unique<platform::ScriptedKeys>(right + right + left + enter);
  EXPECT_EQ(accept(rig), 2);
  EXPECT_EQ(q.answer, "NO");
  // Rows and columns from 0: YES at display row 14 column 38, NO at column 44.
  const std::vector<std::tuple<int, int, bool>> want = {
      {13, 37, true}, {13, 43, true}, {13, 37, true}, {13, 43, true}};
  EXPECT_EQ(seen, want);
  EXPECT_EQ(rig.cell(14, 38).attr, rig.cell(14, 44).attr);
  // Afterwards the cursor is as it was.
  EXPECT_EQ(std::make_tuple(d.cursor_row(), d.cursor_col(), d.cursor_visible()), std::make_tuple(2, 3, false));
}

TEST(Accept, PromptEscBackToChoiceThenEscBackToTheEntryStop) {
  Rig rig;
  Question q;
  auto& sc = rig.screens();
  sc.OPEN_SCREEN(q.s);
  const auto before = rig.display().picture();
  EXPECT_EQ(accept(rig), 1);
  rig.platform->keys = std::make_unique<platform::ScriptedKeys>("y");
  EXPECT_EQ(accept(rig), 2);
  EXPECT_EQ(q.answer, "YES");
  // The prompt shows its text while it waits, Esc goes back to the choice,
  // whose Esc goes back to the entry stop, which completes at once.
  std::string shown;
  rig.layer.keyboard.idle_procedure = [&] {
    if (shown.empty()) shown = rig.text(16, 27, 29);
  };
  rig.platform->keys = std::make_unique<platform::ScriptedKeys>(esc + esc);
  EXPECT_EQ(accept(rig), 1);
  EXPECT_EQ(shown, "PRESS CTRL + ENTER IF CORRECT");
  EXPECT_EQ(rig.layer.keyboard.LAST_KEY(), key::esc);
  EXPECT_EQ(rig.display().picture(), before);  // the prompt's cells are back
}

TEST(Accept, PromptCompletesOnAnyOtherKey) {
  Rig rig;
  Question q;
  auto& sc = rig.screens();
  sc.OPEN_SCREEN(q.s);
  sc.SELECT_FIELD(3);
  rig.platform->keys = std::make_unique<platform::ScriptedKeys>("\n");
  EXPECT_EQ(accept(rig), 3);
  EXPECT_EQ(rig.layer.keyboard.LAST_KEY(), key::ctrl_enter);
  // After the last field ACCEPT starts again at the first.
  EXPECT_EQ(accept(rig), 1);
}

TEST(Accept, WithoutAnOpenScreenSetsCode58) {
  Rig rig;
  rig.screens().ACCEPT();
  EXPECT_EQ(rig.core.error_code(), err::no_open_screen);
  EXPECT_EQ(rig.screens().CURRENT_FIELD(), 0);
}

TEST(Accept, InTheIdleProcedureHalts62) {
  const int code = testing::end_code_in_child([] {
    Rig rig("x");
    Question q;
    rig.screens().OPEN_SCREEN(q.s);
    rig.layer.keyboard.idle_procedure = [&] { rig.screens().ACCEPT(); };
    rig.layer.keyboard.ASK();
  });
  EXPECT_EQ(code, err::ask_in_idle);
}

}  // namespace
}  // namespace kt::screens
