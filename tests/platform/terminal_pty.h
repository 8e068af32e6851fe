// Runs a piece of test code in a child process on a fresh pseudo-terminal,
// the test playing the terminal: it sends the bytes a terminal would and
// reads what the child draws. The child reports back through a pipe.
#pragma once

#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"

namespace kt::platform::testing {

struct PtyChild {
  pid_t pid = -1;
  kt::testing::ChildGuard guard;  // kills and reaps the child unless finish() did
  int master = -1;   // the terminal side
  int report = -1;   // what the child writes with report()
  int go = -1;       // the test's "go on" to the child
  std::string screen;  // everything the child wrote to the terminal
};

// Within the child: send text to the test / wait for the test's go.
inline void report(int fd, const std::string& text) {
  ssize_t ignored = ::write(fd, text.data(), text.size());
  (void)ignored;
}
inline void wait_for_go(int fd) {
  char c;
  ssize_t ignored = ::read(fd, &c, 1);
  (void)ignored;
}

struct ChildPipes {
  int report;
  int go;
};

// Starts body in a child on a new terminal of rows x cols with the given
// environment settings; body's result is the child's exit code.
inline PtyChild start_in_pty(const std::function<int(ChildPipes)>& body,
                             const std::vector<std::pair<std::string, std::string>>& env, int rows = 25,
                             int cols = 80) {
  int report_pipe[2], go_pipe[2];
  if (::pipe(report_pipe) != 0 || ::pipe(go_pipe) != 0) return {};
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  PtyChild c;
  const pid_t parent = ::getpid();
  c.pid = ::forkpty(&c.master, nullptr, nullptr, &ws);
  if (c.pid == 0) {
    kt::testing::die_with_parent(parent);
    ::close(report_pipe[0]);
    ::close(go_pipe[1]);
    rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    int rc = body(ChildPipes{report_pipe[1], go_pipe[0]});
    std::fflush(stdout);
    ::_exit(rc);
  }
  c.guard = kt::testing::ChildGuard(c.pid);
  ::close(report_pipe[1]);
  ::close(go_pipe[0]);
  c.report = report_pipe[0];
  c.go = go_pipe[1];
  return c;
}

// Collects the child's terminal output while waiting up to timeout_ms for
// `n` bytes of report (0: until the report pipe closes). Returns the report.
inline std::string collect(PtyChild& c, std::size_t n, int timeout_ms = 10000) {
  std::string rep;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool report_open = true;
  while (std::chrono::steady_clock::now() < deadline) {
    if (n > 0 && rep.size() >= n) break;
    pollfd fds[2] = {{c.master, POLLIN, 0}, {report_open ? c.report : -1, POLLIN, 0}};
    if (::poll(fds, 2, 20) < 0) break;
    char buf[4096];
    if (fds[0].revents & POLLIN) {
      ssize_t k = ::read(c.master, buf, sizeof buf);
      if (k > 0) c.screen.append(buf, static_cast<std::size_t>(k));
    }
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      ssize_t k = ::read(c.report, buf, sizeof buf);
      if (k > 0) {
        rep.append(buf, static_cast<std::size_t>(k));
      } else {
        report_open = false;
        if (n == 0) break;
      }
    }
  }
  return rep;
}

// Reads terminal output until none has come for quiet_ms.
inline void drain(PtyChild& c, int quiet_ms = 100) {
  for (;;) {
    pollfd fd{c.master, POLLIN, 0};
    if (::poll(&fd, 1, quiet_ms) <= 0) return;
    char buf[4096];
    ssize_t k = ::read(c.master, buf, sizeof buf);
    if (k <= 0) return;
    c.screen.append(buf, static_cast<std::size_t>(k));
  }
}

inline void type(PtyChild& c, const std::string& bytes) {
  ssize_t ignored = ::write(c.master, bytes.data(), bytes.size());
  (void)ignored;
}

inline void go_on(PtyChild& c) { report(c.go, "g"); }

// Waits for the child to end, reading its last output; returns the wait status.
// The wait is bounded by time, not by polls: once the terminal side is shut,
// a poll returns at once, while the child may still be ending.
inline int finish(PtyChild& c) {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    drain(c, 10);
    if (::waitpid(c.pid, &status, WNOHANG) == c.pid) {
      c.guard.reaped();
      drain(c, 10);
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  c.guard.end();
  return status;
}

// The pseudo-terminal's modes (read through the terminal side). Call before
// closing the terminal side.
inline termios modes(const PtyChild& c) {
  termios t{};
  ::tcgetattr(c.master, &t);
  return t;
}

inline void close_all(PtyChild& c) {
  ::close(c.master);
  ::close(c.report);
  ::close(c.go);
}

}  // namespace kt::platform::testing
