/*
 * Runs the terminal renderer in a child process on a pseudo-terminal and checks the bytes it
 * sends. The child builds a Platform, fills its display, presents it and reports a short mark
 * through a pipe; the parent collects that mark, reads the terminal's output into c.screen and
 * searches it. Where a test has two phases, the child waits in wait_for_go until the parent calls
 * go_on, so the parent can note how much output there was and later look only at what came after.
 * Each test ends with finish and then close_all.
 */
#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <string>

#include "platform/platform.h"
#include "platform/signals.h"
#include "terminal_pty.h"

namespace kt::platform {
namespace {

using namespace kt::platform::testing;

const std::vector<std::pair<std::string, std::string>> xterm_utf8 = {{"TERM", "xterm-256color"},
                                                                    {"LC_ALL", "C.UTF-8"}};

// A framed window with a title, as the programs draw them.
void draw_window(Display& d) {
  // The high four bits are the background and the low four the foreground: 0x1E is 1 (blue) behind
  // E (yellow).
  const std::uint8_t attr = 0x1E;  // yellow on blue
  // The codes are those of code page 437: 0xC9, 0xCD and 0xBB draw ╔, ═ and ╗, and 0xBA draws ║.
  // Columns 11 to 15 take five bars, so the top comes out as ╔═════╗, exactly as wide as ║HELLO║
  // below it.
  d.put_char(2, 10, 0xC9, attr);
  for (int col = 11; col < 16; ++col) d.put_char(2, col, 0xCD, attr);
  d.put_char(2, 16, 0xBB, attr);
  d.put_char(3, 10, 0xBA, attr);
  d.write_text(3, 11, "HELLO", attr);
  d.put_char(3, 16, 0xBA, attr);
}

TEST(TerminalRenderer, DrawsTheDisplayThenOnlyWhatChanged) {
  PtyChild c = start_in_pty(
      [](ChildPipes pipes) {
        auto p = Platform::terminal();
        draw_window(p->display);
        p->renderer->present(p->display, true);
        report(pipes.report, "1");
        // Holds the second frame back until the parent has copied the first; otherwise the bytes
        // of the two could not be told apart.
        wait_for_go(pipes.go);
        p->display.put_char(10, 40, 'X', 0x4F);
        p->renderer->present(p->display, true);
        p->renderer->present(p->display, true);  // nothing changed: nothing sent
        report(pipes.report, "2");
        wait_for_go(pipes.go);
        return 0;
      },
      xterm_utf8);
  ASSERT_GT(c.pid, 0);
  ASSERT_EQ(collect(c, 1), "1");
  drain(c);
  // A copy, since c.screen goes on growing; its length marks where the output of the second phase
  // begins.
  const std::string first = c.screen;
  EXPECT_NE(first.find("\x1b[?1049h"), std::string::npos) << "alternate screen";
  EXPECT_NE(first.find("╔═════╗"), std::string::npos);
  EXPECT_NE(first.find("║HELLO║"), std::string::npos);
  // 44 selects a blue background. Only the end of the sequence is matched, so other parameters may
  // stand before it.
  EXPECT_NE(first.find("44m"), std::string::npos) << "blue background";
  go_on(c);
  ASSERT_EQ(collect(c, 1), "2");
  drain(c);
  const std::string second = c.screen.substr(first.size());
  EXPECT_NE(second.find('X'), std::string::npos);
  EXPECT_EQ(second.find("HELLO"), std::string::npos) << "unchanged cells drawn again";
  // One changed cell needs little more than a cursor move, its colours and the character. The
  // bound also catches a repaint of blank cells, which the search for HELLO would miss.
  EXPECT_LT(second.size(), 80u);
  go_on(c);
  int status = finish(c);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Looked for only after finish, because the child's Platform goes out of scope when its function
  // returns.
  EXPECT_NE(c.screen.rfind("\x1b[?1049l"), std::string::npos) << "alternate screen left";
  // The modes are read from the pseudo-terminal itself, so this has to come before close_all.
  termios t = modes(c);
  EXPECT_TRUE((t.c_lflag & ICANON) && (t.c_lflag & ECHO)) << "modes restored";
  close_all(c);
}

TEST(TerminalRenderer, ResizeRepaintsEverything) {
  PtyChild c = start_in_pty(
      [](ChildPipes pipes) {
        auto p = Platform::terminal();
        draw_window(p->display);
        p->renderer->present(p->display, true);
        report(pipes.report, "1");
        wait_for_go(pipes.go);
        // The display is the same as at the first present, so a HELLO sent now can only come from
        // the change of size.
        p->renderer->present(p->display, true);
        report(pipes.report, "2");
        wait_for_go(pipes.go);
        return 0;
      },
      xterm_utf8);
  ASSERT_EQ(collect(c, 1), "1");
  drain(c);
  const std::size_t before = c.screen.size();
  winsize ws{};
  ws.ws_row = 30;
  ws.ws_col = 100;
  ::ioctl(c.master, TIOCSWINSZ, &ws);  // the child gets SIGWINCH
  // Leaves the child time to take the signal before it is let on to its next present.
  usleep(50000);
  go_on(c);
  ASSERT_EQ(collect(c, 1), "2");
  drain(c);
  EXPECT_NE(c.screen.substr(before).find("║HELLO║"), std::string::npos);
  go_on(c);
  finish(c);
  close_all(c);
}

TEST(TerminalRenderer, SmallTerminalShowsWhatFits) {
  // 80 by 24 is large enough: the display's last row, which the windows
  // never use, is left out.
  PtyChild c = start_in_pty(
      [](ChildPipes pipes) {
        auto p = Platform::terminal();
        // Rows and columns count from 0: row 23 is the terminal's 24th and last, row 24 is the one
        // that does not fit, and the digits at columns 70 to 79 reach exactly to the right edge.
        p->display.write_text(23, 0, "ROW24", 0x07);
        p->display.write_text(24, 0, "ROW25", 0x07);
        p->display.write_text(0, 70, "0123456789", 0x07);
        p->renderer->present(p->display, true);
        report(pipes.report, p->renderer->too_small() ? "small" : "fits");
        wait_for_go(pipes.go);
        return 0;
      },
      xterm_utf8, 24, 80);
  ASSERT_EQ(collect(c, 4), "fits");
  drain(c);
  EXPECT_NE(c.screen.find("ROW24"), std::string::npos);
  EXPECT_EQ(c.screen.find("ROW25"), std::string::npos);
  EXPECT_NE(c.screen.find("0123456789"), std::string::npos);
  go_on(c);
  int status = finish(c);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close_all(c);
}

TEST(TerminalRenderer, TerminalSmallerThan80By24IsToldItsSizeUntilResized) {
  PtyChild c = start_in_pty(
      [](ChildPipes pipes) {
        auto p = Platform::terminal();
        draw_window(p->display);
        p->renderer->present(p->display, true);
        // One letter for either answer, so the parent can collect a single character whichever it
        // is.
        report(pipes.report, p->renderer->too_small() ? "S" : "F");
        wait_for_go(pipes.go);
        p->renderer->present(p->display, true);
        report(pipes.report, p->renderer->too_small() ? "S" : "F");
        wait_for_go(pipes.go);
        return 0;
      },
      xterm_utf8, 20, 60);
  ASSERT_EQ(collect(c, 1), "S");
  drain(c);
  const std::size_t before = c.screen.size();
  // start_in_pty takes the rows first (20, 60), while the message names the columns first.
  EXPECT_NE(c.screen.find("60 columns by 20 rows"), std::string::npos) << c.screen;
  EXPECT_NE(c.screen.find("Ctrl+C and then Esc stop the program."), std::string::npos);
  EXPECT_EQ(c.screen.find("Esc to leave"), std::string::npos);
  EXPECT_EQ(c.screen.find("HELLO"), std::string::npos);
  winsize ws{};
  ws.ws_row = 24;
  ws.ws_col = 80;
  ::ioctl(c.master, TIOCSWINSZ, &ws);  // the child gets SIGWINCH
  usleep(50000);
  go_on(c);
  ASSERT_EQ(collect(c, 1), "F");
  drain(c);
  // 80 by 24 itself counts as large enough: the notice gives way to the window, though the child
  // has not drawn it into the display again.
  EXPECT_NE(c.screen.substr(before).find("║HELLO║"), std::string::npos);
  go_on(c);
  finish(c);
  close_all(c);
}

TEST(TerminalRenderer, ProgressLineTakesTheLastRowWhileItHasText) {
  PtyChild c = start_in_pty(
      [](ChildPipes pipes) {
        auto p = Platform::terminal();
        std::string status = "Census file 2 of 3";
        // The string is captured by reference, so clearing it below changes what the renderer is
        // given without setting the source again.
        p->renderer->set_status_source([&status] { return status; });
        // Row 23 is the last of this 24-row terminal, the very row the progress line takes.
        p->display.write_text(23, 0, "ROW24", 0x07);
        p->renderer->present(p->display, true);
        report(pipes.report, "1");
        wait_for_go(pipes.go);
        status.clear();
        // The display has not changed since the last present, so the renderer must itself know
        // that the row the line covered has to be sent again.
        p->renderer->present(p->display, true);
        report(pipes.report, "2");
        wait_for_go(pipes.go);
        return 0;
      },
      xterm_utf8, 24, 80);
  ASSERT_EQ(collect(c, 1), "1");
  drain(c);
  const std::size_t before = c.screen.size();
  EXPECT_NE(c.screen.find("Census file 2 of 3"), std::string::npos);
  EXPECT_EQ(c.screen.find("ROW24"), std::string::npos) << "the line covers the display's row 24";
  go_on(c);
  ASSERT_EQ(collect(c, 1), "2");
  drain(c);
  EXPECT_NE(c.screen.substr(before).find("ROW24"), std::string::npos) << "row 24 drawn again";
  go_on(c);
  finish(c);
  close_all(c);
}

TEST(TerminalRenderer, UnknownTerminalDrawsNothing) {
  PtyChild c = start_in_pty(
      [](ChildPipes pipes) {
        auto p = Platform::terminal();
        draw_window(p->display);
        p->renderer->present(p->display, true);
        // The tone is held to the same rule as the drawing: no escape character may reach a
        // terminal whose abilities are unknown.
        p->tone(150, 16);
        report(pipes.report, "1");
        return 0;
      },
      {{"TERM", "kt-no-such-terminal"}, {"LC_ALL", "C.UTF-8"}});
  ASSERT_EQ(collect(c, 1), "1");
  int status = finish(c);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(c.screen.find("HELLO"), std::string::npos);
  EXPECT_EQ(c.screen.find('\x1b'), std::string::npos) << c.screen;
  close_all(c);
}

TEST(TerminalRenderer, EightColourTerminalShowsBrightAsBold) {
  PtyChild c = start_in_pty(
      [](ChildPipes pipes) {
        auto p = Platform::terminal();
        // 0x4E is background 4 (red) and foreground E, which is brown (6) plus the bright bit (8).
        // With eight colours the bright bit has to become bold, so the text is sent as colour 33
        // on 41 with bold before it.
        p->display.write_text(3, 3, "HI", 0x4E);  // yellow (bright brown) on red
        p->display.write_text(4, 3, "LO", 0x06);  // brown on black
        p->renderer->present(p->display, true);
        report(pipes.report, "1");
        wait_for_go(pipes.go);
        return 0;
      },
      {{"TERM", "xterm"}, {"LC_ALL", "C.UTF-8"}});
  ASSERT_EQ(collect(c, 1), "1");
  drain(c);
  const std::size_t hi = c.screen.find("\x1b[33m\x1b[41mHI");
  ASSERT_NE(hi, std::string::npos) << c.screen;
  EXPECT_NE(c.screen.rfind("1m", hi), std::string::npos) << "bold";
  const std::size_t lo = c.screen.find("LO");
  ASSERT_NE(lo, std::string::npos);
  // Given a position, rfind searches backwards from it, so this finds colours sent ahead of the
  // text.
  EXPECT_NE(c.screen.rfind("\x1b[33m\x1b[40m", lo), std::string::npos);
  go_on(c);
  finish(c);
  close_all(c);
}

TEST(TerminalRenderer, LineDrawingWithoutUtf8) {
  PtyChild c = start_in_pty(
      [](ChildPipes pipes) {
        auto p = Platform::terminal();
        draw_window(p->display);
        p->renderer->present(p->display, true);
        report(pipes.report, "1");
        wait_for_go(pipes.go);
        return 0;
      },
      {{"TERM", "xterm-256color"}, {"LC_ALL", "C"}});
  ASSERT_EQ(collect(c, 1), "1");
  drain(c);
  // The VT100 line-drawing set: l q k for the top of a frame, x for the sides.
  EXPECT_NE(c.screen.find("lqqqqqk"), std::string::npos) << c.screen;
  EXPECT_NE(c.screen.find("HELLO"), std::string::npos);
  // The double-line box characters, U+2550 onwards, all begin with these two bytes in UTF-8.
  EXPECT_EQ(c.screen.find("\xe2\x95"), std::string::npos) << "no UTF-8 box characters";
  go_on(c);
  finish(c);
  close_all(c);
}

TEST(TerminalRenderer, CursorShownWhereTheDisplaySays) {
  PtyChild c = start_in_pty(
      [](ChildPipes pipes) {
        auto p = Platform::terminal();
        p->display.set_cursor(4, 9);
        p->display.set_cursor_visible(true);
        p->renderer->present(p->display, true);
        report(pipes.report, "1");
        wait_for_go(pipes.go);
        p->display.set_cursor_visible(false);
        p->renderer->present(p->display, true);
        report(pipes.report, "2");
        wait_for_go(pipes.go);
        return 0;
      },
      xterm_utf8);
  ASSERT_EQ(collect(c, 1), "1");
  drain(c);
  // Marks the end of the first frame, so that a cursor hidden during start-up is not taken for the
  // one hidden later.
  const std::size_t first = c.screen.size();
  // The display counts from 0 and the terminal's cursor sequence from 1, so (4, 9) is sent as
  // 5;10.
  EXPECT_NE(c.screen.find("\x1b[5;10H"), std::string::npos) << "cursor at row 5, column 10";
  go_on(c);
  ASSERT_EQ(collect(c, 1), "2");
  drain(c);
  EXPECT_NE(c.screen.substr(first).find("\x1b[?25l"), std::string::npos) << "cursor hidden";
  go_on(c);
  finish(c);
  close_all(c);
}

}  // namespace
}  // namespace kt::platform
