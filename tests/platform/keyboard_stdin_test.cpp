#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/keyboard.h"
#include "platform/signals.h"
#include "terminal_pty.h"

namespace kt::platform {
namespace {

using namespace kt::platform::testing;

std::string hex(KeyWord w) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", w);
  return buf;
}

bool cooked(const termios& t) { return (t.c_lflag & ICANON) && (t.c_lflag & ECHO); }

// In the child: read keys for up to twenty seconds until q, reporting each
// key word and each Ctrl-Break as it comes, then the modes left behind.
int log_keys(ChildPipes pipes) {
  install_signal_handlers();
  {
    auto keys = make_stdin_keys();
    termios raw{};
    ::tcgetattr(STDIN_FILENO, &raw);
    report(pipes.report, (raw.c_lflag & (ICANON | ECHO)) == 0 && (raw.c_lflag & ISIG) ? "R" : "?");
    for (int i = 0; i < 200; ++i) {
      auto k = keys->read_key(100);
      if (signal_flags().ctrl_break) {
        signal_flags().ctrl_break = 0;
        report(pipes.report, "break ");
      }
      if (!k) continue;
      report(pipes.report, hex(*k) + " ");
      if (*k == 0x1E61) {
        // Something (a shell after SIGCONT) puts the terminal back to cooked
        // mode: the next read must set raw mode again.
        termios t{};
        ::tcgetattr(STDIN_FILENO, &t);
        t.c_lflag |= ICANON | ECHO;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &t);
        report(pipes.report, "C");
      }
      if (*k == 0x1071) break;
    }
  }
  termios after{};
  ::tcgetattr(STDIN_FILENO, &after);
  report(pipes.report, cooked(after) ? "cooked" : "not-cooked");
  return 0;
}

TEST(StdinKeys, TerminalInRawModeWithOnlyCtrlCAsSignal) {
  PtyChild c = start_in_pty(log_keys, {});
  ASSERT_GT(c.pid, 0);
  ASSERT_EQ(collect(c, 1), "R") << "raw mode with ISIG";
  // Each key once the one before it is reported.
  type(c, "\x1b[A");
  EXPECT_EQ(collect(c, 5), "48E0 ");
  type(c, "\x1b");  // a lone ESC, nothing after it: Esc
  EXPECT_EQ(collect(c, 5), "011B ");
  type(c, "\x1bOM\r\n\x1c");  // Ctrl+\ is a key here, not a signal
  EXPECT_EQ(collect(c, 25), "E00D 1C0D 1C0A 2B1C ");
  type(c, "\x03");  // Ctrl+C raises SIGINT
  EXPECT_EQ(collect(c, 6), "break ");
  type(c, "a");
  ASSERT_EQ(collect(c, 6), "1E61 C");
  type(c, "b");  // read only if raw mode came back
  EXPECT_EQ(collect(c, 5), "3062 ");
  type(c, "q");
  EXPECT_EQ(collect(c, 0), "1071 cooked");
  EXPECT_TRUE(WIFEXITED(finish(c)));
  close_all(c);
}

// Ctrl+Z suspends. Here no shell can take the terminal (the child's process
// group has none), so the stop is refused and the run goes on at once: the
// terminal was given back and taken again, and what was typed before the
// Ctrl+Z is dropped, never read as keys.
int suspend_and_read(ChildPipes pipes) {
  install_signal_handlers();
  std::string log;
  {
    auto keys = make_stdin_keys();
    keys->begin_wait();
    report(pipes.report, "R");
    // The test types "ab" and Ctrl+Z; once the suspension is over it types "q".
    for (int i = 0; i < 10000 && signal_flags().suspend_count == 0; ++i) ::usleep(1000);
    report(pipes.report, "S");
    for (int i = 0; i < 50; ++i) {
      auto k = keys->read_key(100);
      if (!k) continue;
      log += hex(*k) + " ";
      if (*k == 0x1071) break;
    }
    keys->end_wait();
    termios raw{};
    ::tcgetattr(STDIN_FILENO, &raw);
    log += (raw.c_lflag & (ICANON | ECHO)) == 0 && raw.c_cc[VSUSP] == 0x1A ? "raw " : "not-raw ";
    log += "suspended " + std::to_string(signal_flags().suspend_count) + " ";
  }
  termios after{};
  ::tcgetattr(STDIN_FILENO, &after);
  log += cooked(after) ? "cooked" : "not-cooked";
  report(pipes.report, log);
  return 0;
}

TEST(StdinKeys, CtrlZDropsWhatWasTypedBeforeIt) {
  PtyChild c = start_in_pty(suspend_and_read, {{"TERM", "xterm"}});
  ASSERT_GT(c.pid, 0);
  ASSERT_EQ(collect(c, 1), "R");
  type(c, "ab\x1a");
  ASSERT_EQ(collect(c, 1), "S");
  type(c, "q");
  std::string log = collect(c, 0);
  // The terminal side saw the key reports switched off for the suspension.
  EXPECT_NE(c.screen.find("\x1b[>4m"), std::string::npos) << "the key reports were not switched off";
  EXPECT_EQ(log, "1071 raw suspended 1 cooked");
  EXPECT_NE(c.screen.find("\x1b[>4;1m"), std::string::npos) << "modified keys were not asked for";
  EXPECT_TRUE(WIFEXITED(finish(c)));
  close_all(c);
}

TEST(StdinKeys, PipeEndsInEscOnEveryRead) {
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  kt::testing::ChildGuard child(kt::testing::fork_child());
  if (child.pid() == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::close(in[1]);
    std::string log;
    auto keys = make_stdin_keys();
    for (int i = 0; i < 5; ++i) {
      auto k = keys->read_key(2000);
      log += k ? hex(*k) + " " : "none ";
    }
    log += keys->key_ready() ? "ready" : "not-ready";
    report(out[1], log);
    ::_exit(0);
  }
  ::close(in[0]);
  ::close(out[1]);
  {
    const std::string bytes = "Y\x1b[B\x1b";
    ASSERT_EQ(::write(in[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(in[1]);
  }
  std::string log;
  char buf[256];
  ssize_t k;
  while ((k = ::read(out[0], buf, sizeof buf)) > 0) log.append(buf, static_cast<std::size_t>(k));
  ::close(out[0]);
  child.wait();
  EXPECT_EQ(log, "1559 50E0 011B 011B 011B ready");
}

// A pipe that is still open has not ended, even when it holds no key; one
// that was closed has, once its keys are read or not.
TEST(StdinKeys, APipeHasEndedOnlyOnceItIsClosed) {
  int in[2], go[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(out), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::close(in[1]);
    std::string log;
    auto keys = make_stdin_keys();
    log += keys->input_ended() ? "ended " : "open ";
    report(out[1], "1");
    char c;
    (void)!::read(go[0], &c, 1);  // the parent has written a key and closed the pipe
    for (int i = 0; i < 100 && !keys->input_ended(); ++i) ::usleep(10000);
    log += keys->input_ended() ? "ended " : "open ";
    auto k = keys->read_key(0);  // the key typed before the end is still there
    log += k ? hex(*k) : "none";
    report(out[1], log);
    ::_exit(0);
  }
  ::close(in[0]);
  ::close(go[0]);
  ::close(out[1]);
  char ready;
  ASSERT_EQ(::read(out[0], &ready, 1), 1);
  ASSERT_EQ(::write(in[1], "Y", 1), 1);
  ::close(in[1]);
  ASSERT_EQ(::write(go[1], "x", 1), 1);
  ::close(go[1]);
  std::string log;
  char buf[256];
  ssize_t k;
  while ((k = ::read(out[0], buf, sizeof buf)) > 0) log.append(buf, static_cast<std::size_t>(k));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(log, "open ended 1559");
}

}  // namespace
}  // namespace kt::platform
