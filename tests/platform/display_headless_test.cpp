/*
 * Runs the platform without a terminal: keys come from a script string, the renderer counts bells,
 * presents and notes, and the clock is checked against a measured sleep. The tests read those
 * counts by casting the platform's keys and renderer to their headless types.
 */
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace kt::platform {
namespace {

// ESC [ B is the Down key's sequence and the line feed reads as Ctrl+Enter. Once the script is
// used up the read gives Esc and is counted in reads_at_end.
TEST(HeadlessPlatform, KeysFromTheScriptThenEsc) {
  auto p = Platform::headless("\x1b[B\n");
  EXPECT_EQ(p->keys->read_key(-1), bios::down);
  EXPECT_EQ(p->keys->read_key(-1), bios::ctrl_enter);
  EXPECT_EQ(p->keys->read_key(-1), bios::esc);
  auto& scripted = dynamic_cast<ScriptedKeys&>(*p->keys);
  EXPECT_EQ(scripted.reads_at_end, 1);
}

TEST(HeadlessPlatform, ToneRingsTheBellOnlyWithSoundOn) {
  auto p = Platform::headless();
  auto& r = dynamic_cast<HeadlessRenderer&>(*p->renderer);
  p->tone(150, 1);
  EXPECT_EQ(r.bells, 1);
  EXPECT_EQ(r.presents, 1);  // the display is shown before the tone
  p->tone(50, 1);            // below 100 Hz: silence
  EXPECT_EQ(r.bells, 1);
  p->tone(-1, 0);  // switches sound off
  EXPECT_FALSE(p->sound_on);
  p->tone(150, 1);
  EXPECT_EQ(r.bells, 1);
  p->tone(-1, 5);  // and on again
  EXPECT_TRUE(p->sound_on);
  p->tone(440, 1);
  EXPECT_EQ(r.bells, 2);
}

TEST(HeadlessRenderer, LastLineIsTheNoteElseTheProgressLine) {
  HeadlessRenderer r;
  EXPECT_EQ(r.last_line(), "");
  int asked = 0;
  r.set_status_source([&asked] {
    ++asked;
    return std::string("Census file 1 of 2");
  });
  EXPECT_EQ(asked, 0) << "the text is asked for only when it is drawn";
  EXPECT_EQ(r.last_line(), "Census file 1 of 2");
  r.set_note("Waiting for CENSUS.DAT");
  EXPECT_EQ(r.last_line(), "Waiting for CENSUS.DAT");
  EXPECT_EQ(r.note, "Waiting for CENSUS.DAT");
  // An empty note hands the line back to the progress text and is not counted, so notes stays at
  // 1.
  r.set_note("");
  EXPECT_EQ(r.last_line(), "Census file 1 of 2");
  EXPECT_EQ(r.notes, 1);
}

TEST(Clock, TicksAdvanceAtEighteenASecond) {
  Clock c;
  auto t0 = c.ticks();
  c.sleep_hundredths(30);  // 0.3 s: five or six ticks
  auto t1 = c.ticks();
  // At about 18.2 ticks a second, 0.3 s spans 5.46 ticks, so at least five must have passed.
  EXPECT_GE(t1 - t0, 5u);
  DateTime now = c.now();
  EXPECT_GE(now.year, 2000);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12);
  EXPECT_TRUE(now.hundredths >= 0 && now.hundredths < 100);
}

}  // namespace
}  // namespace kt::platform
