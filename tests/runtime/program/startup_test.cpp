// The Program's start-up: OPTIONS.CTL, the command line and the run-time
// options are in force when the main procedure runs; a refused command line
// never reaches it; the critical-error prompt answers the file services; the
// exit path deletes the pools and leaves the cursor on row 25.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "runtime/procs/declare.h"
#include "runtime/procs/layout.h"
#include "runtime/startup/options_ctl.h"
#include "tests/runtime/startup/scratch.h"
#include "tests/support/test_program.h"

namespace kt::testing {
namespace {

using startup::testing::Scratch;

// Declares `body` as the main procedure.
void main_procedure(Program& p, std::function<void()> body) {
  procs::begin_global_table(p.values);
  const auto main = procs::declare_procedure(p.values, p.procs, "MAIN", procs::ProcedureTableHeader::procedure_kind,
                                             0, std::move(body));
  // The declaration's handle names the main procedure, so this comes after the body has been
  // declared in the global table.
  procs::set_main_procedure(p.values, main.handle);
}

// Members are built in declaration order, so p must stay below run, whose program it refers to.
// The bodies of the tests set ran, which tells a main procedure that ran from one that was never
// reached.
struct StartUpTest : ::testing::Test {
  Scratch dir;
  TestProgram run{ProgramInfo::uplift67(), "A"};
  Program& p = run.program;
  bool ran = false;

  // The dump report goes to the scratch directory, and each test starts from a default Environment
  // unless it sets its own.
  void SetUp() override {
    p.core.set_dump_path(dir / "VORDANE.DMP");
    p.set_environment(startup::Environment{});
  }
};

TEST_F(StartUpTest, OptionsAndTheNationalFileAreInForceInTheMainProcedure) {
  NationalConfig n = NationalConfig::defaults();
  // The file is the four signature bytes followed by the national block. Block byte i therefore
  // lies at file offset 4 + i, and the collation entry for 'a' (97) at offset 101.
  std::vector<std::uint8_t> file(std::begin(startup::options_signature), std::end(startup::options_signature));
  file.insert(file.end(), n.block.begin(), n.block.end());
  file[4 + 'a'] = 'A';
  startup::testing::write_bytes(dir / "OPTIONS.CTL", file);
  startup::Environment env;
  env.set("VRDVM0", "MEMORY,64");
  p.set_environment(env);
  p.set_command_line({"/SC", "B=N", "V=2"});
  main_procedure(p, [&] {
    ran = true;
    EXPECT_TRUE(p.core.national().collate);
    EXPECT_EQ(p.core.national().collation['a'], 'A');
    EXPECT_FALSE(p.layer.halt_window.pause);
    EXPECT_TRUE(p.layer.stop_prompt.disabled);
    EXPECT_FALSE(run.platform->sound_on);
    // V=2 gives two minutes of 1092 ticks each, 2184 in all.
    EXPECT_EQ(p.layer.keyboard.blank_ticks, 2u * 1092u);
    EXPECT_EQ(p.startup.command_line.count, 8);
    // MEMORY,64 is counted in kilobytes: 64 * 1024 = 65536 bytes.
    EXPECT_NE(p.core.system_report().find("RAM VM    :  65536   65536\r\n"), std::string::npos);
  });
  EXPECT_EQ(p.run(), 0);
  // The expectations above run only inside the main procedure, so without this check they could be
  // skipped unnoticed.
  EXPECT_TRUE(ran);
  EXPECT_TRUE(p.startup.work_memory.pools().empty());  // deleted on the way out
  // The display counts rows from 0, so 24 is row 25.
  EXPECT_EQ(run.platform->display.cursor_row(), 24);
  EXPECT_EQ(run.platform->display.cursor_col(), 0);
}

TEST_F(StartUpTest, NineteenArgumentsNeverReachTheMainProcedure) {
  p.set_command_line(std::vector<std::string>(19, "x"));
  main_procedure(p, [&] { ran = true; });
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(p.run(), 255);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\r\nToo many arguments on the command line!\r\n");
  EXPECT_FALSE(ran);
}

TEST_F(StartUpTest, TheFileServicesAskTheCriticalErrorPromptAbortEndsWith71) {
  platform::FileFaults faults;
  // The first create fails with EROFS, which the prompt words as a write protected disk.
  faults.fail_call(platform::FileService::create, 1, EROFS);
  run.platform->files.set_faults(&faults);
  main_procedure(p, [&] {
    ran = true;
    p.core.dos().create(dir / "NEW.DAT");
    // Abort leaves by an exception, so create must not return here.
    ADD_FAILURE() << "the prompt's Abort came back";
  });
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(p.run(), 71);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ran);
  EXPECT_NE(err.find("Write to write protected disk"), std::string::npos) << err;
  EXPECT_EQ(p.core.error_code(), err::critical_error_abort);
  // The fault table is a local of this test while run belongs to the fixture, so the pointer is
  // cleared before the table goes away.
  run.platform->files.set_faults(nullptr);
}

}  // namespace
}  // namespace kt::testing
