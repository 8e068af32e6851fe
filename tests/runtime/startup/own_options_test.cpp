// The programs' own options, read before the DOS command line.
#include "runtime/startup/own_options.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/runtime/startup/scratch.h"

namespace kt::startup {
namespace {

const ProgramDescription program{"uplift67", "2.1", "Version 2.1 Release 2108", "Converts things.\n"};

// What one call returned and what it wrote to each stream, kept apart so that a test can check
// that the other stream stayed empty.
struct Outcome {
  OwnOptionsResult result;
  std::string out, err;
};

Outcome read(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  // The two texts start empty and are filled below, once the call has finished writing.
  Outcome o{read_own_options(args, program, out, err), {}, {}};
  o.out = out.str();
  o.err = err.str();
  return o;
}

TEST(OwnOptions, HelpAndVersionAnswerOnStandardOutput) {
  for (const char* help : {"--help", "-h"}) {
    // The option comes after a DOS argument, so the reading does not stop at the first argument
    // that is not its own.
    const Outcome o = read({"S=N", help});
    EXPECT_EQ(o.result.exit_code, 0);
    // rfind from position 0 can match just at the start, so this checks that the usage line comes
    // first.
    EXPECT_EQ(o.out.rfind("Usage: uplift67", 0), 0u);
    EXPECT_NE(o.out.find("--dir DIR"), std::string::npos);
    EXPECT_NE(o.out.find("Converts things."), std::string::npos);
    EXPECT_TRUE(o.err.empty());
  }
  const Outcome v = read({"--version"});
  EXPECT_EQ(v.result.exit_code, 0);
  EXPECT_EQ(v.out, "uplift67 2.1\nrun time: VORDANE Version 2.1 Release 2108\n");
}

TEST(OwnOptions, DirQuietAndTheRestForTheCommandLine) {
  // The first --dir takes the next argument as its value. The "--" is dropped and ends the
  // programs' own options, so the second --dir and "two" pass through in order.
  const Outcome o = read({"/SL", "--dir", "/some/where", "--quiet", "X=1", "--", "--dir", "two"});
  // An empty exit code means the program should carry on; a value means it should end with that
  // code.
  ASSERT_FALSE(o.result.exit_code.has_value()) << o.err;
  EXPECT_EQ(o.result.options.directory, "/some/where");
  EXPECT_TRUE(o.result.options.quiet);
  EXPECT_EQ(o.result.options.dos_arguments, (std::vector<std::string>{"/SL", "X=1", "--dir", "two"}));
  EXPECT_EQ(read({"--dir=/x"}).result.options.directory, "/x");
}

TEST(OwnOptions, RefusalsGiveTheUsageOnStandardErrorAndTwo) {
  testing::Scratch dir;
  // The refusal depends on what is on disk: "install" is turned down because a directory of that
  // name exists in the current one.
  dir.mkdir("install");
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"--dir"}, "--dir needs a directory"},
      {{"--dir="}, "--dir needs a directory"},
      {{"install"}, "'install' is a directory; to convert the installation in it, use --dir install"},
      {{"S=N", dir.path()}, "is a directory"},
  };
  for (const auto& c : cases) {
    const Outcome o = read(c.args);
    EXPECT_EQ(o.result.exit_code, usage_exit_code) << c.args[0];
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("Usage: uplift67"), std::string::npos);
    EXPECT_TRUE(o.out.empty());
  }
  // After "--" a directory name is the command line's.
  EXPECT_FALSE(read({"--", "install"}).result.exit_code.has_value());
}

TEST(OwnOptions, EnterDirectoryChangesOrSaysWhy) {
  testing::Scratch dir;
  const std::string target = dir.mkdir("inst");
  std::ostringstream err;
  OwnOptions o;
  o.directory = target;
  ASSERT_TRUE(enter_directory(o, program, err));
  // The change is to the whole process. The scratch directory's destructor puts the earlier
  // directory back.
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(target));
  // The error stream is still unused here, so the message found below comes from this failed
  // change.
  o.directory = dir / "missing";
  EXPECT_FALSE(enter_directory(o, program, err));
  EXPECT_NE(err.str().find("cannot change to directory"), std::string::npos);
}

}  // namespace
}  // namespace kt::startup
