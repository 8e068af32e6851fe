/*
 * Forks the test process so that a halt ends only a child, and brings the outcome back through a
 * pipe: the child writes "none", or the error code, a newline and the text, and the parent reads
 * to the end, reaps the child and splits at the first newline.
 */
#include "fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/support/scratch_dir.h"

namespace kt::values::testing {

HaltResult run_halting(const std::function<void()>& body) {
  const kt::testing::ScratchDir dir("kt_values_");
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string out = "none";
    if (chdir(dir.path().c_str()) == 0) {
      try {
        body();
      } catch (const ProgramExit& e) {
        out = std::to_string(e.error_code) + "\n" + e.text;
      }
    }
    (void)!write(fds[1], out.data(), out.size());
    close(fds[1]);
    // Leaves without running destructors, so the child never destroys the parent's `dir`.
    _exit(0);
  }
  // The parent's own write end must go first, or the read loop would never see end of file.
  close(fds[1]);
  std::string got;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  HaltResult r;
  if (got == "none" || got.empty()) return r;
  const auto nl = got.find('\n');
  r.halted = true;
  r.code = std::atoi(got.substr(0, nl).c_str());
  r.text = nl == std::string::npos ? "" : got.substr(nl + 1);
  return r;
}

}  // namespace kt::values::testing
