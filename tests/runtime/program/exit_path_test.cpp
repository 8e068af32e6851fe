// Every end of a program goes through the one exit path: whatever the main
// procedure throws, the files are closed through the engine, the terminal is
// given back, the message is on standard error and in the dump report, and
// the exit code is what a halt gives.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "converters/common/declarations_profile.h"
#include "platform/signals.h"
#include "runtime/procs/declare.h"
#include "runtime/procs/layout.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_program.h"

namespace kt::testing {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Ending {
  const char* name;
  std::function<void(Program&)> end;  // what the main procedure does once a file is open
  int exit_code;
  const char* stderr_has;  // on standard error and in the dump report ("" for none)
  bool in_dump;
};

void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class ExitPath : public ::testing::TestWithParam<Ending> {};

TEST_P(ExitPath, EveryEndClosesTheFilesReleasesTheTerminalAndReports) {
  const Ending& c = GetParam();
  ScratchDir dir("kx");  // a short DOS name
  TestProgram run;
  Program& p = run.program;
  p.core.set_dump_path(dir.path("VORDANE.DMP"));
  files::FileVar prd(converters::PRD(), 200);
  prd.set_name(dir.path("DATAPRO"));

  procs::begin_global_table(p.values);
  const auto main = procs::declare_procedure(p.values, p.procs, "MAIN", procs::ProcedureTableHeader::procedure_kind,
                                             0, [&] {
                                               p.engine.CREATE(prd);
                                               ASSERT_TRUE(prd.fcb.is_open());
                                               c.end(p);
                                             });
  procs::set_main_procedure(p.values, main.handle);
  // The headless renderer is replaced when the terminal is given back.
  const platform::Renderer* renderer = run.platform->renderer.get();

  ::testing::internal::CaptureStderr();
  const int code = p.run();
  const std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(code, c.exit_code);
  EXPECT_FALSE(prd.fcb.is_open());
  EXPECT_TRUE(p.engine.table().entries().empty());
  EXPECT_NE(run.platform->renderer.get(), renderer);
  const std::string dump = slurp(dir.path("VORDANE.DMP"));
  if (*c.stderr_has) {
    EXPECT_NE(err.find(c.stderr_has), std::string::npos) << err;
  }
  if (c.in_dump) {
    EXPECT_NE(dump.find(c.stderr_has), std::string::npos) << dump;
    // Reported while the file was still open.
    EXPECT_NE(dump.find("OPEN FILES:"), std::string::npos) << dump;
  } else {
    EXPECT_EQ(dump, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Endings, ExitPath,
    ::testing::Values(
        Ending{"Return", [](Program& p) { p.procs.RETURN(); }, 0, "", false},
        Ending{"Halt", [](Program& p) { p.core.halt("ERROR IN NEXT", err::record_not_available); }, 255,
               "ERROR CODE:33 RECORD NOT AVAILABLE", true},
        Ending{"PlainProgramExit", [](Program&) { throw ProgramExit(255, err::user_aborted, {}, "Stopped.\n"); },
               255, "Stopped.", false},
        // SIGTERM is acted on at the next poll: the whole exit path, then 143.
        Ending{"Terminated",
               [](Program& p) {
                 platform::signal_flags().terminate = 1;
                 p.core.poll_break();
               },
               terminated_exit_code, "Terminated.", false},
        Ending{"LogicError", [](Program&) { throw std::logic_error("CNW:NAME is not declared"); }, 255,
               "CNW:NAME is not declared", true},
        Ending{"OutOfRange",
               [](Program&) {
                 std::vector<int> none;
                 (void)none.at(3);
               },
               255, "ERROR CODE:1099 ** INTERNAL ERROR **", true},
        Ending{"BadAlloc", [](Program&) { throw std::bad_alloc(); }, 255, "ERROR CODE:8 INSUFFICIENT MEMORY", true}),
    [](const ::testing::TestParamInfo<Ending>& param) { return std::string(param.param.name); });

// A halt whose dump report is a symbolic link gives the report on standard
// error (after the message, which is not repeated) and leaves the link and
// its target as they were.
TEST(ExitPathDump, ThroughALinkGoesToStandardErrorOnly) {
  ScratchDir dir("kx");
  const std::string target = dir.path("OTHER.TXT");
  { std::ofstream(target) << "keep\n"; }
  ASSERT_EQ(::symlink(target.c_str(), dir.path("VORDANE.DMP").c_str()), 0);
  TestProgram run;
  Program& p = run.program;
  p.core.set_dump_path(dir.path("VORDANE.DMP"));
  ::testing::internal::CaptureStderr();
  const int code = p.run([&] { p.core.halt("ERROR IN NEXT", err::record_not_available); });
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 255);
  EXPECT_EQ(slurp(target), "keep\n");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path("VORDANE.DMP")));
  const auto message = err.find("ERROR CODE:33 RECORD NOT AVAILABLE\n");
  ASSERT_NE(message, std::string::npos) << err;
  EXPECT_EQ(err.find("ERROR CODE:33", message + 1), std::string::npos) << err;
  const auto note = err.find("is not a regular file");
  ASSERT_NE(note, std::string::npos) << err;
  EXPECT_LT(message, note);
  EXPECT_NE(err.find("OPER. SYS.:5.0\n", note), std::string::npos) << err;
  EXPECT_EQ(err.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace kt::testing
