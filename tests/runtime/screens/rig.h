// A run time on a headless platform for the screen tests.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "runtime/core/core.h"
#include "runtime/screens/screen_layer.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_program.h"

namespace kt::screens::testing {

// The composed run time; its screens layer is what the tests drive.
struct Rig {
  explicit Rig(const std::string& keys = {})
      : run(ProgramInfo::uplift67(), keys, platform::DateTime{2026, 12, 22, 10, 30, 0, 0}),
        platform(run.platform),
        core(run.program.core),
        layer(run.program.layer) {}

  Screens& screens() { return layer.screens; }
  platform::Display& display() { return platform->display; }
  // Rows and columns from 1.
  platform::Cell cell(int row, int col) const { return platform->display.at(row - 1, col - 1); }
  std::string text(int row, int col, int len) const {
    return platform->display.row_text(row - 1).substr(static_cast<std::size_t>(col - 1), static_cast<std::size_t>(len));
  }
  int bells() const { return dynamic_cast<platform::HeadlessRenderer&>(*platform->renderer).bells; }
  int reads_at_end() const { return dynamic_cast<platform::ScriptedKeys&>(*platform->keys).reads_at_end; }
  // SET_COLOURS(7, 1) and CLEAR_AREA of the whole display.
  void blue_display() {
    layer.colours.SET_COLOURS(7, 1, std::nullopt);
    screens().CLEAR_AREA();
  }

  kt::testing::TestProgram run;
  std::unique_ptr<platform::Platform>& platform;
  Core& core;
  ScreenLayer& layer;
};

// Every cell of the rectangle (rows and columns from 1, inclusive) has this attribute.
inline bool all_attr(const Rig& rig, int top, int left, int bottom, int right, std::uint8_t attr) {
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c)
      if (rig.cell(r, c).attr != attr) return false;
  return true;
}

// Runs `body` in a forked child inside a fresh temporary directory (the halt
// appends to the dump report in the current directory) and gives back the
// error code of the halt or end it threw, -1 when it threw none.
inline int end_code_in_child(const std::function<void()>& body) {
  const kt::testing::ScratchDir dir("kt_screens_");
  int fds[2];
  if (::pipe(fds) != 0) return -3;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    int code = -1;
    if (::chdir(dir.path().c_str()) == 0) {
      try {
        body();
      } catch (const ProgramExit& e) {
        code = e.error_code;
      }
    }
    if (::write(fds[1], &code, sizeof code) != static_cast<ssize_t>(sizeof code)) ::_exit(1);
    ::_exit(0);
  }
  ::close(fds[1]);
  int code = -2;
  if (::read(fds[0], &code, sizeof code) != static_cast<ssize_t>(sizeof code)) code = -2;
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return code;
}

}  // namespace kt::screens::testing
