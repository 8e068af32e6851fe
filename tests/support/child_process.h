// Child processes of the C++ tests. Each dies with the test process that
// started it (a test ended by its time limit leaves none behind), and a
// guard ends and reaps it however the test ends, a failed assertion
// included.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace kt::testing {

// In a child just forked from `parent`: be killed when the parent dies.
inline void die_with_parent(pid_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);  // it died before the line above
}

// fork(), the child set to die with this process.
inline pid_t fork_child() {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) die_with_parent(parent);
  return pid;
}

// Waits for the child; its wait status (0 when it cannot be waited for).
inline int wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 0;
  }
  return status;
}

// Owns a child until it is waited for: the destructor kills and reaps a
// child still running.
class ChildGuard {
 public:
  ChildGuard() : pid_(-1) {}
  explicit ChildGuard(pid_t pid) : pid_(pid) {}
  ~ChildGuard() { end(); }
  ChildGuard(const ChildGuard&) = delete;
  ChildGuard& operator=(const ChildGuard&) = delete;
  ChildGuard(ChildGuard&& o) noexcept : pid_(o.pid_) { o.pid_ = -1; }
  ChildGuard& operator=(ChildGuard&& o) noexcept {
    if (this != &o) {
      end();
      pid_ = o.pid_;
      o.pid_ = -1;
    }
    return *this;
  }

  pid_t pid() const { return pid_; }
  // Waits for the child to end of itself; its wait status.
  int wait() {
    if (pid_ <= 0) return 0;
    const int status = wait_child(pid_);
    pid_ = -1;
    return status;
  }
  // The child was reaped elsewhere.
  void reaped() { pid_ = -1; }
  // Kills the child and reaps it.
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    wait_child(pid_);
    pid_ = -1;
  }

 private:
  pid_t pid_;
};

}  // namespace kt::testing
