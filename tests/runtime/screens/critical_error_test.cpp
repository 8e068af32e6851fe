// The critical-error prompt: its window, the answers a disk error allows, the
// answer letters through the national case table, and Abort's end.
#include "runtime/screens/critical_error.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/runtime/screens/rig.h"

namespace kt::screens {
namespace {

using platform::CriticalAnswer;
using platform::CriticalError;
using testing::Rig;

// Keys given in turn; before each read a look at the display.
class WatchedKeys final : public platform::KeySource {
 public:
  WatchedKeys(std::string bytes, std::function<void()> watch) : keys_(std::move(bytes)), watch_(std::move(watch)) {}
  std::optional<platform::KeyWord> read_key(int t) override {
    ++reads;
    if (watch_) watch_();
    return keys_.read_key(t);
  }
  bool key_ready() override { return true; }
  std::uint8_t shift_flags() const override { return keys_.shift_flags(); }
  bool ended() const override { return keys_.ended(); }
  int reads = 0;

 private:
  platform::ScriptedKeys keys_;
  std::function<void()> watch_;
};

CriticalError write_protected() {
  CriticalError e;
  e.type = platform::critical_type::write_protected;
  e.write = true;
  e.err_no = EROFS;
  e.path = "/data/CENSUS.DAT";
  return e;
}

struct CriticalErrorTest : ::testing::Test {
  Rig rig;
  CriticalErrorPrompt prompt{rig.core};
  WatchedKeys* keys = nullptr;
  std::vector<std::string> seen;  // rows 7 to 16 at the first key read

  void script(const std::string& bytes) {
    auto k = std::make_unique<WatchedKeys>(bytes, [this] {
      if (!seen.empty()) return;
      for (int r = 7; r <= 16; ++r) seen.push_back(rig.text(r, 1, 80));
    });
    keys = k.get();
    rig.platform->keys = std::move(k);
  }
};

TEST_F(CriticalErrorTest, WindowShowsTheDiskErrorRetryAndAbortOnly) {
  rig.display().fill(0, 0, 24, 79, platform::Cell{'.', 0x17});
  script("r");
  EXPECT_EQ(prompt.ask(write_protected()), CriticalAnswer::retry);
  ASSERT_EQ(seen.size(), 10u);
  auto at = [&](int row, int col, std::size_t len) {
    return seen[static_cast<std::size_t>(row - 7)].substr(static_cast<std::size_t>(col - 1), len);
  };
  EXPECT_EQ(at(9, 14, 29), "Error on disk C: during write");
  EXPECT_EQ(at(10, 14, 29), "Write to write protected disk");
  EXPECT_EQ(at(11, 14, 7), "Action:");
  EXPECT_EQ(at(11, 30, 33), "(R)etry  - After correcting error");
  EXPECT_EQ(at(12, 30, 28), "(A)bort  - End this program!");
  EXPECT_EQ(at(13, 14, 51), std::string(51, ' '));  // no Fail, no Ignore
  EXPECT_EQ(at(14, 14, 51), std::string(51, ' '));
  EXPECT_EQ(at(7, 12, 1), "\xC9");
  EXPECT_EQ(at(15, 65, 1), "\xBC");
  EXPECT_EQ(at(16, 11, 1), ".");  // the shadow lies right and below only
  // The screen under the window is back, and so is the cursor.
  EXPECT_EQ(rig.text(11, 12, 55), std::string(55, '.'));
  EXPECT_EQ(rig.cell(16, 66).attr, 0x17);
}

TEST_F(CriticalErrorTest, CursorWaitsAfterActionWithTheLettersHighlighted) {
  int cursor_row = 0, cursor_col = 0;
  std::uint8_t letter_attr = 0, text_attr = 0;
  auto k = std::make_unique<WatchedKeys>("R", [&] {
    cursor_row = rig.display().cursor_row() + 1;
    cursor_col = rig.display().cursor_col() + 1;
    letter_attr = rig.cell(11, 31).attr;
    text_attr = rig.cell(11, 33).attr;
  });
  rig.platform->keys = std::move(k);
  prompt.ask(write_protected());
  EXPECT_EQ(cursor_row, 11);
  EXPECT_EQ(cursor_col, 21);
  EXPECT_NE(letter_attr, text_attr);
}

TEST_F(CriticalErrorTest, FailAndIgnoreDoNothingOtherKeysBeep) {
  script("FfIiX\x1b[AR");
  EXPECT_EQ(prompt.ask(write_protected()), CriticalAnswer::retry);
  EXPECT_EQ(keys->reads, 7);
  EXPECT_EQ(rig.bells(), 2);  // X and Up; F and I are passed over in silence
}

TEST_F(CriticalErrorTest, MessagesByType) {
  CriticalError e = write_protected();
  e.write = false;
  EXPECT_EQ(prompt.first_line(e), "Error on disk C: during read");
  struct Case {
    int type;
    const char* text;
  };
  for (auto c : {Case{0, "Write to write protected disk"}, Case{2, "Device not ready"}, Case{12, "General failure"},
                 Case{4, "CRC data error"}, Case{7, "General failure"}}) {
    e.type = c.type;
    EXPECT_EQ(prompt.message(e), c.text);
  }
}

TEST_F(CriticalErrorTest, AbortEndsWith71AndAnEndedPipeAborts) {
  for (const std::string keys_given : {"a", "xx"}) {  // "xx": beeps, then the input ends
    Rig r;
    r.platform->keys = std::make_unique<platform::ScriptedKeys>(keys_given);
    CriticalErrorPrompt p{r.core};
    try {
      p.ask(write_protected());
      ADD_FAILURE() << "returned";
    } catch (const ProgramExit& e) {
      EXPECT_EQ(e.exit_code, err::critical_error_abort);
      EXPECT_EQ(e.error_code, err::critical_error_abort);
      EXPECT_NE(e.message.find("CRITICAL ERROR ABORT"), std::string::npos);
      EXPECT_NE(e.message.find("/data/CENSUS.DAT"), std::string::npos);
    }
    EXPECT_EQ(r.core.error_code(), err::critical_error_abort);
  }
}

TEST_F(CriticalErrorTest, TextsAndLettersComeFromTheNationalBlock) {
  // A block whose answers are Q (abort) and Z (retry), with z upper-casing
  // through its letter lists, and its own first line.
  auto& n = rig.core.national();
  n.block[1266] = 'Q';
  n.block[1267] = 'Z';
  const std::string on_disk = "Erreur disque ";
  std::fill_n(n.block.begin() + 605, 26, 0);
  std::copy(on_disk.begin(), on_disk.end(), n.block.begin() + 605);
  script("rz");
  EXPECT_EQ(prompt.ask(write_protected()), CriticalAnswer::retry);
  EXPECT_EQ(keys->reads, 2);  // R is no answer now (a beep)
  EXPECT_EQ(rig.bells(), 1);
  EXPECT_EQ(seen[2].substr(13, 28), "Erreur disque C: during writ");
}

}  // namespace
}  // namespace kt::screens
