// The handle table: the open-file limit raised to 255, or refused.
#include "runtime/startup/handle_table.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kt::startup {
namespace {

// Runs body in a child process (limits and identity are the process's) and
// gives back its exit status.
int in_child(int (*body)()) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HandleTable, ALowSoftLimitIsRaised) {
  EXPECT_EQ(in_child([] {
              rlimit lim{};
              ::getrlimit(RLIMIT_NOFILE, &lim);
              lim.rlim_cur = 20;
              if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) return 10;
              if (!enlarge_handle_table()) return 11;
              ::getrlimit(RLIMIT_NOFILE, &lim);
              return lim.rlim_cur >= 255 ? 0 : 12;
            }),
            0);
}

TEST(HandleTable, AHardLimitBelow255IsRefused) {
  EXPECT_EQ(in_child([] {
              rlimit lim{100, 100};
              if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) return 10;
              // Root may raise its hard limit: run as nobody.
              if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 13;
              return enlarge_handle_table() ? 11 : 0;
            }),
            0);
}

}  // namespace
}  // namespace kt::startup
