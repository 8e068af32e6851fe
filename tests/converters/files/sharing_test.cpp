// A second process of this system meets a file that the first has open as
// DOS would show it: the read/write open and its read-only fallback refused
// with a sharing violation, an implicit open halting, and the file free again
// once the first process has closed it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "converters/common/declarations_profile.h"
#include "tests/files/harness.h"

namespace kt::files {
namespace {

using testing::Harness;

// Runs `body` in a child process with a run time of its own; the child's
// exit status is what `body` returns.
int in_second_process(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int rc = 100;
    try {
      rc = body();
    } catch (...) {
      rc = 101;
    }
    ::_exit(rc);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct SecondRunTime {
  kt::testing::TestProgram run;
  Core& core = run.program.core;
  Engine& engine = run.program.engine;
  FileVar file;
  SecondRunTime(const std::string& name) : file(converters::PRS(), 200) { file.set_name(name); }
};

TEST(Sharing, SecondProcessIsRefusedWhileTheFirstHasTheFileOpen) {
  Harness h;
  auto f = h.file(converters::PRS(), "DATAPRO");
  h.engine->CREATE(*f);
  ASSERT_EQ(h.core->error_code(), 0);
  const std::string name = h.path("DATAPRO");

  // OPEN returns the DOS error with the sharing violation as extended error.
  int rc = in_second_process([&] {
    SecondRunTime rt(name);
    rt.engine.OPEN(rt.file);
    bool ok = rt.core.error_code() == 5 && rt.core.dos().extended_error() == 32 && !rt.file.fcb.is_open() &&
              rt.engine.table().entries().empty();
    return ok ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);

  // An implicit open halts, its text naming the file.
  rc = in_second_process([&] {
    SecondRunTime rt(name);
    testing::Halt halt = testing::halt_of([&] { rt.engine.SET(rt.file); });
    return halt.code == 5 && halt.text == h.path("DATAPRO.DAT") ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);

  // Nor may it remove or rename it.
  rc = in_second_process([&] {
    SecondRunTime rt(name);
    rt.engine.REMOVE(rt.file);
    return rt.core.error_code() == 5 ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(testing::exists(h.path("DATAPRO.DAT")));

  h.engine->CLOSE(*f);
  rc = in_second_process([&] {
    SecondRunTime rt(name);
    rt.engine.OPEN(rt.file);
    return rt.core.error_code() == 0 && rt.file.fcb.is_open() ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);
}

TEST(Sharing, AKeyFileHeldByAnotherProcessFailsTheOpen) {
  Harness h;
  auto f = h.file(converters::PRS(), "DATAPRO");
  h.engine->CREATE(*f);
  h.engine->CLOSE(*f);
  int fd_parent = h.core->dos().open(h.path("DATAPRO.K02"), platform::mode::read_write | platform::mode::deny_write);
  ASSERT_GE(fd_parent, 0);
  int rc = in_second_process([&] {
    SecondRunTime rt(h.path("DATAPRO"));
    rt.engine.OPEN(rt.file);
    return rt.core.error_code() == 5 && !rt.file.fcb.is_open() && rt.engine.table().entries().empty() ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);
  h.core->dos().close(fd_parent);
}

}  // namespace
}  // namespace kt::files
