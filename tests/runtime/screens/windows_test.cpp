// The halt window, the stop prompt and the speaker.
#include <gtest/gtest.h>

#include "platform/signals.h"
#include "rig.h"

namespace kt::screens {
namespace {

using testing::Rig;

// The flag is shared by the whole process, so the destructor lowers it even when a test leaves by
// an exception. A flag left up would reach into the next test.
struct BreakFlag {
  BreakFlag() { platform::signal_flags().ctrl_break = 1; }
  ~BreakFlag() { platform::signal_flags().ctrl_break = 0; }
};

TEST(StopPrompt, EnterGoesOnWithTheDisplayAsItWas) {
  Rig rig("\r");
  rig.blue_display();
  const auto before = rig.display().picture();
  std::string title, text, question;
  // The prompt is gone by the time poll_break returns, so its text is copied from the display by
  // the idle procedure, which runs while the prompt waits for a key.
  rig.layer.keyboard.idle_procedure = [&] {
    title = rig.text(11, 22, 38);
    text = rig.text(13, 36, 10);
    question = rig.text(15, 19, 44);
  };
  BreakFlag ctrl_break;
  rig.core.poll_break();
  EXPECT_EQ(title, "Program Stop  Version 2.1 Release 2108");
  EXPECT_EQ(text, "Ctrl-Break");
  EXPECT_EQ(question, "Press Esc to quit program, Enter to continue");
  EXPECT_EQ(rig.display().picture(), before);
  // ctrl_break is still alive here, so it was poll_break and not the destructor that lowered the
  // flag.
  EXPECT_EQ(platform::signal_flags().ctrl_break, 0);
}

TEST(StopPrompt, StopsWithExitCode70) {
  struct Case {
    const char* name;
    std::string keys;
  };
  // The x before Esc does not answer the prompt, which has to go on waiting and take the next key.
  const Case cases[] = {{"Esc", "x\x1b"}, {"Ctrl+Q", "\x11"}};
  for (const auto& c : cases) {
    Rig rig(c.keys);
    BreakFlag ctrl_break;
    try {
      rig.core.poll_break();
      // ADD_FAILURE rather than FAIL, which would return from the test and leave out the remaining
      // case.
      ADD_FAILURE() << c.name << ": went on";
    } catch (const ProgramExit& e) {
      EXPECT_EQ(e.exit_code, 70) << c.name;
      EXPECT_EQ(e.error_code, err::user_aborted) << c.name;
      EXPECT_EQ(rig.core.error_code(), err::user_aborted) << c.name;
    }
    EXPECT_EQ(rig.text(13, 36, 10), std::string(10, ' ')) << c.name;
  }
}

TEST(StopPrompt, SecondCtrlBreakStopsAtOnce) {
  Rig rig("xyz");
  // Raises the flag again while the prompt waits, as a second Ctrl-Break would. The stop has to
  // come from that, for the keys hold neither Esc nor Ctrl+Q.
  rig.layer.keyboard.idle_procedure = [] { platform::signal_flags().ctrl_break = 1; };
  BreakFlag ctrl_break;
  try {
    rig.core.poll_break();
    FAIL() << "went on";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.exit_code, 70);
    EXPECT_EQ(e.error_code, err::user_aborted);
  }
  // No read went past the end of the script, so the prompt did not use up the keys and ask for
  // more.
  EXPECT_EQ(rig.reads_at_end(), 0);
}

TEST(StopPrompt, OptionCIgnoresCtrlBreak) {
  Rig rig("q");
  rig.layer.stop_prompt.disabled = true;
  BreakFlag ctrl_break;
  // With the prompt disabled the raised flag takes no key, which leaves q for ASK.
  rig.core.poll_break();
  EXPECT_EQ(rig.layer.keyboard.ASK(), 'q');
}

TEST(StopPrompt, CtrlBreakWhileWaitingForAKey) {
  Rig rig("\rk");
  BreakFlag ctrl_break;
  // ASK acts on the raised flag by itself, without a call of poll_break.
  EXPECT_EQ(rig.layer.keyboard.ASK(), 'k');  // Enter went to the prompt
}

std::string numbered_lines(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += "LINE " + std::to_string(i) + "\r\n";
  return s;
}

TEST(HaltWindow, PausesEveryEightLinesAndRestoresTheDisplay) {
  Rig rig("abc");
  rig.blue_display();
  const auto before = rig.display().picture();
  int prompts = 0;
  rig.layer.keyboard.idle_procedure = [&] {
    // Counts the waits: 20 lines pause after 8 and after 16, and the last 4 stay unacknowledged
    // until final_prompt.
    prompts += rig.text(18, 29, 25) == "Press any key to continue" ? 1 : 0;
  };
  rig.layer.halt_window.show(numbered_lines(20));
  EXPECT_EQ(prompts, 2);
  EXPECT_EQ(rig.display().picture(), before);
  EXPECT_TRUE(rig.layer.halt_window.unacknowledged());
  EXPECT_EQ(rig.layer.keyboard.ASK(), 'c');  // two keys were taken
}

TEST(HaltWindow, WithoutThePauseTakesNoKey) {
  Rig rig("z");
  rig.layer.halt_window.pause = false;
  rig.layer.halt_window.show(numbered_lines(20));
  EXPECT_EQ(rig.layer.keyboard.ASK(), 'z');
}

TEST(HaltWindow, LastPromptShowsTheTextAgainLinesBrokenAt59) {
  Rig rig("ab");
  rig.layer.halt_window.show("FIRST\r\n" + std::string(62, 'X') + "\r\n");
  std::vector<std::string> area;
  // Set after show, so that the last prompt is what gets captured; the test for an empty area
  // keeps the later ASK from adding rows.
  rig.layer.keyboard.idle_procedure = [&] {
    if (area.empty())
      for (int r = 8; r <= 19; ++r) area.push_back(rig.text(r, 10, 63));
  };
  rig.layer.halt_window.final_prompt();
  // Had the prompt not waited, area would be empty and the indexing below would run past its end.
  ASSERT_EQ(area.size(), 12u);
  EXPECT_EQ(area[1].substr(25, 12), "Program Halt");
  // Index 6 is display row 8 + 6 = 14, and offset 2 is column 12. The 62 X's break into 59 and 3,
  // and the three lines end just above a blank row and the prompt.
  EXPECT_EQ(area[6].substr(2, 59), "FIRST" + std::string(54, ' '));
  EXPECT_EQ(area[7].substr(2, 59), std::string(59, 'X'));
  EXPECT_EQ(area[8].substr(2, 59), "XXX" + std::string(56, ' '));
  EXPECT_EQ(area[9].substr(2, 59), std::string(59, ' '));
  EXPECT_EQ(area[10].substr(19, 25), "Press any key to continue");
  EXPECT_FALSE(rig.layer.halt_window.unacknowledged());
  rig.layer.halt_window.final_prompt();  // acknowledged: no further wait
  EXPECT_EQ(rig.layer.keyboard.ASK(), 'b');
}

TEST(HaltWindow, ShowsTheHaltOfTheCore) {
  const int code = testing::end_code_in_child([] {
    Rig rig;
    int shown = 0;
    rig.layer.keyboard.idle_procedure = [&] { ++shown; };
    try {
      rig.core.halt("ERROR IN OPEN", err::file_not_found);
    } catch (const ProgramExit&) {
      rig.core.run_exit_path(255);  // the last prompt waits for a key
      // Code -5 marks an exit path that did not wait for a key. Otherwise the halt's own exception
      // is thrown on, and the child reports its error code.
      if (shown == 0) throw ProgramExit(0, -5, {}, {});
      throw;
    }
  });
  EXPECT_EQ(code, err::file_not_found);
}

TEST(Sound, SwitchSilentWaitAndTone) {
  Rig rig;
  auto& sound = rig.layer.sound;
  sound.SOUND();
  EXPECT_EQ(rig.bells(), 1);
  sound.SOUND(50, 16);  // below 100 Hz: silent
  EXPECT_EQ(rig.bells(), 1);
  // A negative first value makes no sound but works the switch, off with a second value of 0 and
  // on with 3, so the bell count stays at 1 until the last tone.
  sound.SOUND(-1, 0);  // off
  EXPECT_FALSE(rig.platform->sound_on);
  sound.SOUND(440, 10);
  EXPECT_EQ(rig.bells(), 1);
  sound.SOUND(-5, 3);  // on again
  EXPECT_TRUE(rig.platform->sound_on);
  sound.SOUND(440, 10);
  EXPECT_EQ(rig.bells(), 2);
}

}  // namespace
}  // namespace kt::screens
