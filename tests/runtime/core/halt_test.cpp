// The error halt's message, the dump report and the exit path.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/signals.h"
#include "runtime/core/core.h"
#include "tests/support/scratch_dir.h"

namespace kt {
namespace {

// Drives the error halt and the program exit path of a Core on a headless platform, with a fixed
// clock and a dump path in a scratch directory. A halt ends in a thrown ProgramExit, which the
// fixture's halt() turns into a value; the tests then check that value, the message text or the
// dump file read back from disk. The last DOS error and the clock live in the platform, so extra
// Cores built on it see the same ones. Hooks stand in for the file list, the halt window and the
// exit steps.
struct HaltTest : ::testing::Test {
  std::unique_ptr<platform::Platform> platform = platform::Platform::headless();
  // Built from *platform, so platform has to stay declared above it.
  Core core{*platform, ProgramInfo::uplift67()};

  // Inside kt, testing:: means kt::testing, which is why GoogleTest's own names carry a leading
  // ::.
  testing::ScratchDir dir{"kt-halt-"};

  void SetUp() override {
    core.set_dump_path(dir.path("VORDANE.DMP"));
    // Heads each message with " 3/05/94  2:07 PM". The clock is swapped after core was built,
    // which works because the time is read through the platform when a message is formatted.
    platform->clock = std::make_unique<platform::FixedClock>(platform::DateTime{1994, 3, 5, 14, 7, 30, 0});
  }

  // Uses ADD_FAILURE because GoogleTest's fatal assertions need a void function; the ProgramExit
  // of zeros after it only satisfies the return type.
  ProgramExit halt(std::string_view text, int code) {
    try {
      core.halt(text, code);
    } catch (const ProgramExit& e) {
      return e;
    }
    ADD_FAILURE() << "halt returned";
    return ProgramExit(0, 0, {}, {});
  }

};

// Splits at each line feed and drops one carriage return before it, so both line endings give the
// same result. A final line feed adds no empty line.
std::vector<std::string> lines(const std::string& msg) {
  std::vector<std::string> out;
  std::istringstream in(msg);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
  }
  return out;
}

TEST_F(HaltTest, MessageLinesFollowTheDosErrorRules) {
  struct Case {
    int dos;
    int code;
    const char* code_line;
    const char* dos_line;
  };
  // DOS error 2 with code 2 is expected to show as 0, while 5 is shown with its text and 21 as
  // unknown. Code 28 has an empty text, which leaves the blank after the number.
  const Case cases[] = {
      {2, 2, "ERROR CODE:2 FILE NOT FOUND", "DOS ERROR :0 "},
      {5, 36, "ERROR CODE:36 INVALID DATA FILE", "DOS ERROR :5 ACCESS DENIED"},
      {21, 36, "ERROR CODE:36 INVALID DATA FILE", "DOS ERROR :21 UNKNOWN DOS ERROR"},
      {0, 1002, "ERROR CODE:1002 ** INTERNAL ERROR **", "DOS ERROR :0 "},
      {0, 28, "ERROR CODE:28 ", "DOS ERROR :0 "},
  };
  for (const auto& c : cases) {
    platform->files.set_last_error(static_cast<std::uint16_t>(c.dos));
    auto l = lines(core.format_halt_message("ERROR IN SET", c.code));
    // Fatal, since the checks below index four elements.
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0], "VORDANE Version 2.1 Release 2108  3/05/94  2:07 PM");
    EXPECT_EQ(l[1], "ERROR IN SET");
    EXPECT_EQ(l[2], c.code_line) << c.code;
    EXPECT_EQ(l[3], c.dos_line) << c.code;
  }
}

TEST_F(HaltTest, UpliftSixtyEndsItsTableAt72) {
  Core sixty{*platform, ProgramInfo::uplift60()};
  // Code 73 lies past the end of this program's table, so it gets the internal error text that
  // 1002 gets above.
  auto l = lines(sixty.format_halt_message("X", 73));
  EXPECT_EQ(l[0], "VORDANE Version 2.1 Release 2107  3/05/94  2:07 PM");
  EXPECT_EQ(l[2], "ERROR CODE:73 ** INTERNAL ERROR **");
}

TEST_F(HaltTest, MorningAndNoonTimes) {
  struct Case {
    int hour;
    const char* text;
  };
  // Midnight stays hour 0 instead of becoming 12, noon is 12 PM, and 23 becomes 23 - 12 = 11 PM. A
  // single digit is padded to two columns.
  for (auto c : {Case{0, " 0:07 AM"}, Case{11, "11:07 AM"}, Case{12, "12:07 PM"}, Case{23, "11:07 PM"}}) {
    platform->clock = std::make_unique<platform::FixedClock>(platform::DateTime{2001, 12, 31, c.hour, 7, 0, 0});
    auto l = lines(core.format_halt_message("", 2));
    EXPECT_EQ(l[0], std::string("VORDANE Version 2.1 Release 2108 12/31/01 ") + c.text);
  }
}

TEST_F(HaltTest, DateShowsTheYearWithTwoDigits) {
  struct Case {
    int year;
    const char* date;
  };
  // The year is shown modulo 100 with a leading zero: 2000 gives 00 and 2107 gives 07.
  for (auto c : {Case{1999, "12/25/99"}, Case{2000, "12/25/00"}, Case{2026, "12/25/26"}, Case{2107, "12/25/07"}}) {
    platform->clock = std::make_unique<platform::FixedClock>(platform::DateTime{c.year, 12, 25, 9, 5, 0, 0});
    auto l = lines(core.format_halt_message("", 2));
    EXPECT_EQ(l[0], std::string("VORDANE Version 2.1 Release 2108 ") + c.date + "  9:05 AM") << c.year;
  }
}

// Binary mode keeps the CR LF pairs the tests look for. A file that can't be opened reads as an
// empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST_F(HaltTest, TwoHaltsAppendTwoReportsToTheDump) {
  for (int i = 0; i < 2; ++i) {
    // A new Core for each halt makes this two program runs sharing one dump file.
    Core run{*platform, ProgramInfo::uplift67()};
    run.set_dump_path(core.dump_path());
    try {
      run.halt("C:\\DATA\\CENSUS.DAT", 36);
    } catch (const ProgramExit&) {
    }
  }
  std::string dump = slurp(core.dump_path());
  std::size_t first = dump.find("ERROR CODE:36 INVALID DATA FILE\r\n");
  // Fatal because npos + 1 wraps to 0, and the next search would start again from the top.
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(dump.find("ERROR CODE:36", first + 1), std::string::npos);
  EXPECT_EQ(dump.find("OPEN FILES:"), std::string::npos);
  std::size_t dashes = 0;
  // The line end in the pattern anchors it, so a row of dashes counts once however long it is.
  for (std::size_t p = dump.find("-------------------\r\n"); p != std::string::npos;
       p = dump.find("-------------------\r\n", p + 1))
    ++dashes;
  EXPECT_EQ(dashes, 2u);
  EXPECT_NE(dump.find("COMPUTER  :PC-AT 80386 8087\r\nOPER. SYS.:5.0\r\n"), std::string::npos);
}

// A dump report name that is no regular file is left as it is: nothing is
// written through a link (to its target or a file it would create) nor into
// a FIFO, and the halt does not wait; the report is withheld for standard
// error.
TEST_F(HaltTest, DumpThatIsNoRegularFileIsLeftAloneAndTheReportWithheld) {
  struct Case {
    const char* name;
    std::function<void(const std::string& dump, const std::string& target)> make;
  };
  const Case cases[] = {
      {"link to a file",
       [](const std::string& dump, const std::string& target) {
         std::ofstream(target) << "precious\n";
         ASSERT_EQ(::symlink(target.c_str(), dump.c_str()), 0);
       }},
      {"dangling link",
       [](const std::string& dump, const std::string& target) {
         ASSERT_EQ(::symlink(target.c_str(), dump.c_str()), 0);
       }},
      {"FIFO", [](const std::string& dump, const std::string&) { ASSERT_EQ(::mkfifo(dump.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchDir here{"kt-dump-"};
    const std::string dump = here.path("VORDANE.DMP");
    const std::string target = here.path("TARGET.TXT");
    c.make(dump, target);
    // True only for the first case. For the other two, the later comparison shows that the halt
    // created no target.
    const bool had_target = std::filesystem::exists(target);
    Core run{*platform, ProgramInfo::uplift67()};
    run.set_dump_path(dump);
    try {
      run.halt("ERROR IN NEXT", 33);
    } catch (const ProgramExit&) {
    }
    EXPECT_NE(run.withheld_dump().find("ERROR CODE:33 RECORD NOT AVAILABLE\r\n"), std::string::npos);
    EXPECT_NE(run.withheld_dump().find("-------------------\r\n"), std::string::npos);
    EXPECT_EQ(std::filesystem::exists(target), had_target);
    if (had_target) {
      EXPECT_EQ(slurp(target), "precious\n");
    }
    // symlink_status looks at the name itself; status would follow the link and report on its
    // target.
    const auto kind = std::filesystem::symlink_status(dump).type();
    EXPECT_TRUE(kind == std::filesystem::file_type::symlink || kind == std::filesystem::file_type::fifo);
  }
}

TEST_F(HaltTest, DumpReportIsCreatedWhenMissingAndNothingIsWithheld) {
  halt("ERROR IN SET", 33);
  EXPECT_EQ(core.withheld_dump(), "");
  EXPECT_NE(slurp(core.dump_path()).find("ERROR CODE:33"), std::string::npos);
}

TEST_F(HaltTest, DumpReportIsFoundIgnoringCase) {
  const std::string lower = dir.path("vordane.dmp");
  { std::ofstream(lower, std::ios::binary) << "EARLIER\r\n"; }
  platform->files.set_last_error(2);
  halt("ERROR IN OPEN", 2);
  EXPECT_FALSE(std::filesystem::exists(dir.path("VORDANE.DMP")));
  const std::string dump = slurp(lower);
  // rfind from position 0 is a starts-with test: the old text is still in front and the new report
  // follows directly.
  EXPECT_EQ(dump.rfind("EARLIER\r\nVORDANE ", 0), 0u) << dump;
  EXPECT_EQ(platform->files.last_error(), 2);  // the lookup is no DOS request
}

TEST_F(HaltTest, DumpReportNamedTwiceIgnoringCaseIsWrittenToNeither) {
  { std::ofstream(dir.path("vordane.dmp")) << "a"; }
  { std::ofstream(dir.path("Vordane.Dmp")) << "b"; }
  halt("", 2);
  EXPECT_EQ(slurp(dir.path("vordane.dmp")), "a");
  EXPECT_EQ(slurp(dir.path("Vordane.Dmp")), "b");
  // Two candidates must not lead to a third file under the exact name either.
  EXPECT_FALSE(std::filesystem::exists(dir.path("VORDANE.DMP")));
}

// Reads the two numbers after a label: "RAM VM    :  30720   51200" gives 30720 for which 0 and
// 51200 otherwise. A missing label gives the largest unsigned long, which matches none of the
// expected pool sizes.
unsigned long figure(const std::string& report, const std::string& label, int which) {
  const auto at = report.find(label);
  if (at == std::string::npos) return ~0ul;
  std::istringstream in(report.substr(at + label.size()));
  unsigned long a = 0, b = 0;
  in >> a >> b;
  return which == 0 ? a : b;
}

TEST_F(HaltTest, MemoryLinesComeFromTheSystemAndThePools) {
  core.set_work_memory({30720, 51200, 1048576, 1048576});
  const std::string r = core.system_report();
  // Taken right after the report to keep the two readings close.
  const platform::FreeMemory os = platform::free_memory();
  EXPECT_GT(figure(r, "CONV MEM  :", 1), 0ul) << r;
  // What the system has free moves while the test runs: within a tenth.
  EXPECT_NEAR(static_cast<double>(figure(r, "CONV MEM  :", 1)), static_cast<double>(os.total), static_cast<double>(os.total) / 10.0);
  EXPECT_EQ(figure(r, "RAM VM    :", 0), 30720ul);
  EXPECT_EQ(figure(r, "RAM VM    :", 1), 51200ul);
  EXPECT_EQ(figure(r, "DISK VM   :", 0), 1048576ul);
  // Both sides come from the same report, so changing system memory can't upset the sum; the pools
  // add 51200 + 1048576 = 1099776.
  EXPECT_EQ(figure(r, "ALL       :", 1), figure(r, "CONV MEM  :", 1) + 51200ul + 1048576ul);
  EXPECT_NE(r.find("RAM VM    :  30720   51200\r\n"), std::string::npos) << r;
}

TEST_F(HaltTest, OpenFilesAreListedAndLongNamesCut) {
  core.set_hooks({.list_open_files = [] {
    return std::vector<OpenFileLine>{{5, "FILE", "O  ", "/data/CENSUS.DAT"},
                                     {6, "KEY", "   ", "/data/" + std::string(90, 'X')}};
  }});
  halt("", 2);
  std::string dump = slurp(core.dump_path());
  EXPECT_NE(dump.find("OPEN FILES:\r\n  1| 05 FILE O   /data/CENSUS.DAT\r\n"), std::string::npos) << dump;
  // The name is cut to 78 characters: the 6 of "/data/" and 72 of the 90 X's. KEY is right-aligned
  // to the width of FILE, and the blank status keeps its three columns.
  std::string cut = "  2| 06  KEY     /data/" + std::string(72, 'X') + "\r\n";
  EXPECT_NE(dump.find(cut), std::string::npos) << dump;
}

// SIGTERM ends with 143 as a typed reason; a SIGTERM that arrives while the
// halt's window waits for its key leaves the halt's 255.
TEST_F(HaltTest, TerminationIsTypedAndAHaltUnderWayKeeps255) {
  // Setting the flag by hand takes the place of a delivered signal; poll_break acts on it by
  // throwing.
  platform::signal_flags().terminate = 1;
  try {
    core.poll_break();
    ADD_FAILURE() << "poll_break returned";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.exit_code, terminated_exit_code);
    EXPECT_EQ(e.reason, EndReason::terminated);
  }
  // The hook runs inside halt(), so this poll meets the termination while the halt is already
  // under way.
  core.set_hooks({.show_halt = [this](const std::string&) {
    platform::signal_flags().terminate = 1;
    core.poll_break();
  }});
  const ProgramExit e = halt("ERROR IN NEXT", 33);
  EXPECT_EQ(e.exit_code, 255);
  EXPECT_EQ(e.reason, EndReason::ordinary);
  // The flag lies outside the fixture, so one left set would reach later tests in the same
  // process.
  EXPECT_EQ(platform::signal_flags().terminate, 0);
}

TEST_F(HaltTest, HaltSetsCodeVariableAndExitCode) {
  auto e = halt("ERROR IN NEXT", 33);
  EXPECT_EQ(e.exit_code, 255);
  EXPECT_EQ(e.error_code, 33);
  EXPECT_EQ(e.text, "ERROR IN NEXT");
  // The halt's own code, 33, travels in the exception, while the core's error variable holds the
  // general run-time halt code.
  EXPECT_EQ(core.error_code(), err::run_time_halt);
}

TEST_F(HaltTest, ExitPathRunsItsStepsInOrderOnce) {
  std::string order;
  core.set_hooks({.close_files = [&] { order += "close "; },
                  .last_prompt = [&] { order += "prompt "; },
                  .end_start_up = [&] { order += "start-up "; },
                  .release_terminal = [&] { order += "terminal"; }});
  int code = run_program(core, [&] { core.end_program(0, err::normal_end); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(order, "close prompt start-up terminal");
  // A second call gives the code back without calling the hooks again, as the unchanged order
  // shows.
  EXPECT_EQ(core.run_exit_path(0), 0);
  EXPECT_EQ(order, "close prompt start-up terminal");
}

TEST_F(HaltTest, FailingExitStepMakesExitCode255AndTheRestStillRun) {
  bool released = false;
  // Fails in the first exit step, so the terminal hook, which comes last, shows that the path
  // carried on.
  core.set_hooks({.close_files = [] { throw std::runtime_error("/data/CENSUS.DAT : flush failed"); },
                  .release_terminal = [&] { released = true; }});
  ::testing::internal::CaptureStderr();
  // The body returns normally, so the 255 comes from the failed step alone.
  EXPECT_EQ(run_program(core, [] {}), 255);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("flush failed"), std::string::npos);
  EXPECT_TRUE(released);
}

}  // namespace
}  // namespace kt
