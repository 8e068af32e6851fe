// The run time a C++ test runs on: the Program every converter runs on, over
// a headless platform whose keys come from the given bytes (the end of them
// is Esc) and whose clock stands still.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"
#include "runtime/program/program.h"

namespace kt::testing {

// The moment the test clock shows.
inline constexpr platform::DateTime test_time{2026, 12, 22, 10, 30, 15, 50};

inline std::unique_ptr<platform::Platform> test_platform(const std::string& keys = {},
                                                         platform::DateTime now = test_time) {
  auto p = platform::Platform::headless(keys);
  // Tones and silent waits take no time under a clock that stands still.
  p->clock = std::make_unique<platform::FixedClock>(now);
  return p;
}

struct TestProgram {
  explicit TestProgram(ProgramInfo info = ProgramInfo::uplift67(), const std::string& keys = {},
                       platform::DateTime now = test_time)
      : platform(test_platform(keys, now)),
        clock(static_cast<platform::FixedClock*>(platform->clock.get())),
        program(*platform, info) {}

  std::unique_ptr<platform::Platform> platform;
  platform::FixedClock* clock;
  Program program;
};

}  // namespace kt::testing
