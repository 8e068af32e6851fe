/*
 * Checks signal handling by raising signals in forked children, so that a fatal one ends the child
 * and not the test run. The simpler tests use in_child, which returns the wait status and the text
 * the child piped back. The terminal tests run a Platform on a pseudo-terminal and proceed in
 * step: the child reports, the parent inspects screen and modes, then go_on lets the child
 * continue. Child results travel as text because a failed assertion there would not reach the
 * parent.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <cstring>

#include <string>

#include "platform/platform.h"
#include "platform/signals.h"
#include "terminal_pty.h"

namespace kt::platform {
namespace {

using namespace kt::platform::testing;

// Runs body in a forked child; returns its wait status and what it wrote to
// the pipe it was given.
std::pair<int, std::string> in_child(int (*body)(int out)) {
  int p[2];
  // A status of -1 reads neither as a normal exit nor as death by a signal, so the callers' checks
  // fail.
  if (::pipe(p) != 0) return {-1, {}};
  pid_t pid = kt::testing::fork_child();
  if (pid == 0) {
    ::close(p[0]);
    // Children that die of a fatal signal should leave no core files behind.
    rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::_exit(body(p[1]));
  }
  ::close(p[1]);
  // Reading ends when the last write end closes, which is why the parent closed its own above.
  // Waiting first could deadlock with a child blocked on a full pipe.
  std::string out;
  char buf[256];
  ssize_t k;
  while ((k = ::read(p[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(k));
  ::close(p[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {status, out};
}

TEST(Signals, HandlersSetTheirFlagsAndWakeWaits) {
  auto [status, out] = in_child([](int fd) {
    install_signal_handlers();
    install_signal_handlers();  // a second call changes nothing
    SignalFlags& f = signal_flags();
    // Each step adds its word or a dash, so the final comparison shows which step failed. raise()
    // returns after the handler has run, so the flags can be read at once.
    std::string r;
    ::raise(SIGINT);
    r += f.ctrl_break ? "int " : "- ";
    ::raise(SIGTERM);
    r += f.terminate ? "term " : "- ";
    ::raise(SIGHUP);
    r += f.hangup ? "hup " : "- ";
    ::raise(SIGCONT);
    ::raise(SIGCONT);
    r += f.resumed && f.resume_count == 2 ? "cont " : "- ";
    ::raise(SIGWINCH);
    r += f.resized && f.resize_count == 1 ? "winch " : "- ";
    pollfd wake{f.wake_read_fd, POLLIN, 0};
    r += ::poll(&wake, 1, 0) == 1 ? "woken " : "- ";
    // One call must empty the wake descriptor however many signals were raised before it;
    // otherwise the next poll would still report it readable.
    drain_signal_wakeups();
    r += ::poll(&wake, 1, 0) == 0 ? "drained " : "- ";
    // With the default action for SIGPIPE the write would kill the child before it could report
    // anything.
    int p[2];
    if (::pipe(p) == 0) {
      ::close(p[0]);
      r += ::write(p[1], "x", 1) < 0 && errno == EPIPE ? "pipe" : "-";  // SIGPIPE ignored
    }
    report(fd, r);
    return 0;
  });
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(out, "int term hup cont winch woken drained pipe");
}

class FatalSignal : public ::testing::TestWithParam<int> {};

// The cleanup can reach only what a signal handler may: a known descriptor.
constexpr int cleanup_fd = 99;
// A cleanup takes no arguments, so the tests must dup the pipe to this number before raising the
// signal.
void write_cleaned() { report(cleanup_fd, "cleaned"); }

TEST_P(FatalSignal, RunsTheCleanupThenDiesOfTheSignal) {
  // The lambda must convert to a plain function pointer and so cannot capture; a static is
  // reachable without capture, and fork copies its value.
  static int sig;
  sig = GetParam();
  auto [status, out] = in_child([](int fd) {
    ::dup2(fd, cleanup_fd);
    install_signal_handlers();
    set_fatal_signal_cleanup(write_cleaned);
    ::raise(sig);
    // Reached if the signal did not kill the child; the normal exit then fails the WIFSIGNALED
    // check.
    return 0;
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), GetParam());
  EXPECT_EQ(out, "cleaned");
}

INSTANTIATE_TEST_SUITE_P(Each, FatalSignal, ::testing::Values(SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& p) { return std::string("SIG") + sigabbrev_np(p.param); });

TEST(Signals, RemovedCleanupDoesNotRun) {
  auto [status, out] = in_child([](int fd) {
    ::dup2(fd, cleanup_fd);
    install_signal_handlers();
    set_fatal_signal_cleanup(write_cleaned);
    // Removal must leave the signal fatal: the parent expects death by a signal and an empty pipe.
    remove_fatal_signal_cleanup(write_cleaned);
    ::raise(SIGABRT);
    return 0;
  });
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(out, "");
}

const std::vector<std::pair<std::string, std::string>> xterm_utf8 = {{"TERM", "xterm-256color"},
                                                                    {"LC_ALL", "C.UTF-8"}};

TEST(Signals, FatalSignalGivesTheTerminalBack) {
  PtyChild c = start_in_pty(
      [](ChildPipes pipes) {
        auto p = Platform::terminal();
        p->display.write_text(1, 1, "WORKING", 0x1F);
        p->renderer->present(p->display, true);
        p->keys->read_key(0);
        report(pipes.report, "1");
        wait_for_go(pipes.go);
        ::abort();
        // Not reached, but it gives the lambda the int result that start_in_pty requires.
        return 0;
      },
      xterm_utf8);
  ASSERT_EQ(collect(c, 1), "1");
  // collect() stops at the report byte, so drawing may still be unread.
  drain(c);
  const std::size_t entered = c.screen.find("\x1b[?1049h");
  EXPECT_NE(entered, std::string::npos);
  EXPECT_EQ(modes(c).c_lflag & ICANON, 0u) << "raw while running";
  go_on(c);
  int status = finish(c);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << "wait status " << status;
  // Searching from the entry position proves that the screen was left after it was entered.
  EXPECT_NE(c.screen.find("\x1b[?1049l", entered), std::string::npos) << "alternate screen left";
  termios t = modes(c);
  EXPECT_TRUE((t.c_lflag & ICANON) && (t.c_lflag & ECHO)) << "modes restored";
  close_all(c);
}

TEST(Signals, ReleasedTerminalIsCookedAndOffTheAlternateScreen) {
  PtyChild c = start_in_pty(
      [](ChildPipes pipes) {
        auto p = Platform::terminal();
        p->renderer->present(p->display, true);
        p->release_terminal();
        termios t{};
        ::tcgetattr(STDIN_FILENO, &t);
        report(pipes.report, (t.c_lflag & ICANON) && (t.c_lflag & ECHO) ? "cooked" : "raw");
        // Holding the child here lets the parent see the restored screen before exit, so the
        // credit goes to release_terminal() and not to teardown.
        wait_for_go(pipes.go);
        return 0;
      },
      xterm_utf8);
  EXPECT_EQ(collect(c, 6), "cooked");
  drain(c);
  EXPECT_NE(c.screen.find("\x1b[?1049l"), std::string::npos);
  go_on(c);
  finish(c);
  close_all(c);
}

TEST(Signals, HangupStopsDrawingAndEndsInput) {
  PtyChild c = start_in_pty(
      [](ChildPipes pipes) {
        auto p = Platform::terminal();
        p->renderer->present(p->display, true);
        report(pipes.report, "1");
        wait_for_go(pipes.go);
        ::raise(SIGHUP);
        p->display.write_text(5, 5, "AFTER", 0x07);
        p->renderer->present(p->display, true);
        auto k = p->keys->read_key(5000);  // at once: end of input
        report(pipes.report, k == bios::esc && p->keys->read_key(-1) == bios::esc ? "esc" : "?");
        return 0;
      },
      xterm_utf8);
  ASSERT_EQ(collect(c, 1), "1");
  drain(c);
  go_on(c);
  // The limit of 2000 ms is below the child's 5000 ms read timeout, so a read that merely waited
  // its time out would fail.
  EXPECT_EQ(collect(c, 3, 2000), "esc");
  int status = finish(c);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(c.screen.find("AFTER"), std::string::npos);
  close_all(c);
}

TEST(Signals, ContinueRepaintsAndSetsRawModeAgain) {
  PtyChild c = start_in_pty(
      [](ChildPipes pipes) {
        auto p = Platform::terminal();
        p->display.write_text(1, 1, "PICTURE", 0x1F);
        p->renderer->present(p->display, true);
        p->keys->read_key(0);
        report(pipes.report, "1");
        wait_for_go(pipes.go);
        // As a shell may leave it while the program was stopped:
        termios t{};
        ::tcgetattr(STDIN_FILENO, &t);
        t.c_lflag |= ICANON | ECHO;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &t);
        ::raise(SIGCONT);
        p->renderer->present(p->display, true);
        auto k = p->keys->read_key(0);
        (void)k;
        ::tcgetattr(STDIN_FILENO, &t);
        report(pipes.report, (t.c_lflag & (ICANON | ECHO)) == 0 ? "raw" : "cooked");
        wait_for_go(pipes.go);
        return 0;
      },
      xterm_utf8);
  ASSERT_EQ(collect(c, 1), "1");
  drain(c);
  // Output before this point already holds PICTURE once; the search starts here so that just a
  // repaint after SIGCONT can satisfy it.
  const std::size_t before = c.screen.size();
  go_on(c);
  EXPECT_EQ(collect(c, 3), "raw");
  drain(c);
  EXPECT_NE(c.screen.substr(before).find("PICTURE"), std::string::npos) << "repainted";
  go_on(c);
  finish(c);
  close_all(c);
}

}  // namespace
}  // namespace kt::platform
