// A run time of values for the tests: a headless platform, a core, the
// values with a global and a procedure module, declarations for both, and a
// minimal open screen.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "runtime/core/core.h"
#include "runtime/values/declare.h"
#include "runtime/values/screen_host.h"
#include "runtime/values/values.h"
#include "tests/support/test_program.h"

namespace kt::values::testing {

// One open screen at a fixed position whose fields are the entries between
// two offsets of one module.
class TestScreen final : public ScreenFieldHost {
 public:
  explicit TestScreen(platform::Display& d) : display_(d) {}

  void open(ModuleId m, std::uint16_t first, std::uint16_t last, int top, int left) {
    open_ = true, module_ = m, first_ = first, last_ = last, top_ = top, left_ = left;
  }
  void close() { open_ = false; }

  std::optional<FieldPlacement> place_field(const FieldRef& f) override {
    if (!open_ || f.module != module_ || f.offset < first_ || f.offset > last_) return std::nullopt;
    return FieldPlacement{top_ + f.entry[entry::field_row] - 1, left_ + f.entry[entry::field_col] - 1,
                          f.entry[entry::field_colour], rows};
  }
  platform::Display& display() override { return display_; }

  int rows = 1;

 private:
  platform::Display& display_;
  bool open_ = false;
  ModuleId module_ = no_module;
  std::uint16_t first_ = 0, last_ = 0;
  int top_ = 1, left_ = 1;
};

class ValuesTest : public ::testing::Test {
 protected:
  ValuesTest()
      : v(run_.program.values),
        proc_module(v.add_module()),
        g(v, global_module, 16),
        p(v, proc_module, 7),
        screen(run_.platform->display) {
    v.set_current(proc_module);
    v.set_screen_host(&screen);
  }

  platform::Display& display() { return run_.platform->display; }
  Core& core() { return run_.program.core; }
  // The bytes of a variable in its data area.
  std::uint8_t* data_of(Handle h) {
    Descriptor d = v.decode(h, Access::read);
    return d.addr;
  }
  std::string text_at(Handle h) {
    Descriptor d = v.decode(h, Access::read);
    return std::string(reinterpret_cast<const char*>(d.addr), d.length);
  }

  kt::testing::TestProgram run_;

 public:
  Values& v;
  ModuleId proc_module;
  Declarations g;  // the global table
  Declarations p;  // the current procedure's table
  TestScreen screen;
};

struct HaltResult {
  bool halted = false;
  int code = 0;
  std::string text;
};

// Runs `body` in a forked child inside a fresh temporary directory (the halt
// appends to the dump report in the current directory) and reports whether
// it halted and with which code.
HaltResult run_halting(const std::function<void()>& body);

}  // namespace kt::values::testing

#define EXPECT_HALTS(code_, ...)                                                    \
  do {                                                                              \
    const auto halt_result_ = ::kt::values::testing::run_halting([&] { __VA_ARGS__; }); \
    EXPECT_TRUE(halt_result_.halted) << "no halt";                                  \
    EXPECT_EQ(halt_result_.code, (code_));                                          \
    EXPECT_EQ(halt_result_.text, "");                                               \
  } while (0)
