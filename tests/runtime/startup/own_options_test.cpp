// The programs' own options, read before the DOS command line.
#include "runtime/startup/own_options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/runtime/startup/scratch.h"

namespace kt::startup {
namespace {

// Feeds argument lists to the option reader and checks which of three ways each one goes: on to
// the run time with an empty exit code, an answer on standard output with code 0, or a refusal on
// standard error with usage_exit_code. The judgement of single words is also tested by itself,
// apart from the file system. The last test takes the directory option one step further and makes
// it the current directory. The expected texts are built from the name, versions and description
// given here.
const ProgramDescription program{"uplift67", "2.1", "Version 2.1 Release 2108", "Converts things.\n"};

// The two streams are kept apart so that a test can also require the other one to be empty.
struct Outcome {
  OwnOptionsResult result;
  std::string out, err;
};

Outcome read(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  // The call writes to the streams while the result is being initialised, so the texts start empty
  // and are copied once it has returned.
  Outcome o{read_own_options(args, program, out, err), {}, {}};
  o.out = out.str();
  o.err = err.str();
  return o;
}

TEST(OwnOptions, HelpAndVersionAnswerOnStandardOutput) {
  for (const char* help : {"--help", "-h", "/?"}) {
    // The run-time word S=N comes first, so help must be found behind other words too.
    const Outcome o = read({"S=N", help});
    EXPECT_EQ(o.result.exit_code, 0);
    // rfind with position 0 can match only at the start, so this means "begins with".
    EXPECT_EQ(o.out.rfind("Usage: uplift67", 0), 0u);
    EXPECT_NE(o.out.find("--dir DIR"), std::string::npos);
    EXPECT_NE(o.out.find("Converts things."), std::string::npos);
    EXPECT_TRUE(o.err.empty());
  }
  for (const char* version : {"--version", "-V"}) {
    const Outcome v = read({version});
    EXPECT_EQ(v.result.exit_code, 0);
    EXPECT_EQ(v.out, "uplift67 2.1\nrun time: VORDANE Version 2.1 Release 2108\n");
  }
}

TEST(OwnOptions, DirQuietAndTheRestForTheCommandLine) {
  // The first "--" is dropped and ends the options: the second --dir is then a plain word, so the
  // directory stays /some/where and "--dir", "two" follow "/SL", "X=1" in their given order.
  const Outcome o = read({"/SL", "--dir", "/some/where", "--quiet", "X=1", "--", "--dir", "two"});
  ASSERT_FALSE(o.result.exit_code.has_value()) << o.err;
  EXPECT_EQ(o.result.options.directory, "/some/where");
  EXPECT_TRUE(o.result.options.quiet);
  EXPECT_EQ(o.result.options.dos_arguments, (std::vector<std::string>{"/SL", "X=1", "--dir", "two"}));
  EXPECT_EQ(read({"--dir=/x"}).result.options.directory, "/x");
}

// Each word before "--": what it is taken for.
TEST(OwnOptions, WordsAreJudgedBeforeTheRunTimeSplitsThemIntoSlots) {
  struct Case {
    const char* word;
    WordKind kind;
  };
  // A slash alone does not make a path: /S/C and a/b go to the run time, /S/ and data/kt do not.
  // One letter before "=" lets X=C:/KT through, while AB=C/D counts as a path. Case matters for -V
  // and -v, but not for /S and /sc.
  const Case cases[] = {
      {"-h", WordKind::help},
      {"/?", WordKind::help},
      {"-V", WordKind::version},
      {"-v", WordKind::unknown_option},
      {"-x", WordKind::unknown_option},
      {"-", WordKind::unknown_option},
      {"--frobnicate", WordKind::unknown_option},
      {"/S", WordKind::run_time},
      {"/sc", WordKind::run_time},
      {"/S/C", WordKind::run_time},
      {"/ELF/x", WordKind::run_time},
      {"X=C:/KT", WordKind::run_time},
      {"v=5", WordKind::run_time},
      {"V=-1", WordKind::run_time},
      {"C:/KT", WordKind::run_time},
      {"C:\\KT", WordKind::run_time},
      {"a/b", WordKind::run_time},
      {"plain", WordKind::run_time},
      {"/home/user/kt-typo", WordKind::path},
      {"/Q", WordKind::path},
      {"/S/", WordKind::path},
      {"/S/home", WordKind::path},
      {"./kt", WordKind::path},
      {"../kt", WordKind::path},
      {"~", WordKind::path},
      {"~/kt", WordKind::path},
      {"data/kt", WordKind::path},
      {"AB=C/D", WordKind::path},
  };
  for (const auto& c : cases) EXPECT_EQ(word_kind(c.word), c.kind) << c.word;
}

TEST(OwnOptions, RefusalsAreOneLineOnStandardErrorAndTwo) {
  // install and ./FILE.TXT are relative, so these cases rely on the scratch directory being the
  // current one.
  testing::Scratch dir;
  dir.mkdir("install");
  std::ofstream(dir / "FILE.TXT") << "x";
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // Commas split an argument before its words are judged: "S=N,-v" is refused for -v alone. A
  // plain word such as install is refused only because a directory of that name exists. The byte
  // 0xFF must come out as the four characters \xFF.
  const Case cases[] = {
      {{"--frobnicate"}, "unknown option '--frobnicate'. Try uplift67 --help (run-time values go after --, as in: "
                         "uplift67 -- --frobnicate)"},
      {{"-x"}, "unknown option '-x'. Try uplift67 --help (run-time values go after --, as in: uplift67 -- -x)"},
      {{"S=N,-v"}, "unknown option '-v'"},
      {{"--dir"}, "--dir needs a directory. Try uplift67 --help."},
      {{"--dir="}, "--dir needs a directory"},
      {{"install"}, "'install' is a directory; to convert the installation in it, use --dir install; "
                    "run-time values go after --, as in: uplift67 -- install"},
      {{"S=N", dir.path()}, "is a directory"},
      {{"/home/nobody/kt-typo"}, "'/home/nobody/kt-typo' is no installation's directory (No such file or "
                                 "directory); to convert one, use --dir DIR; run-time values go after --, as "
                                 "in: uplift67 -- /home/nobody/kt-typo"},
      {{"./FILE.TXT"}, "'./FILE.TXT' is no installation's directory (it is no directory)"},
      {{"/S,/home/nobody"}, "'/home/nobody' is no installation's directory"},
      {{"./kt\xff"}, "'./kt\\xFF' is no"},
  };
  for (const auto& c : cases) {
    const Outcome o = read(c.args);
    EXPECT_EQ(o.result.exit_code, usage_exit_code) << c.args[0];
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    // The first newline must also be the last character, which proves there is exactly one line.
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
    EXPECT_EQ(o.err.rfind("uplift67: ", 0), 0u) << o.err;
    EXPECT_EQ(o.err.find("Usage:"), std::string::npos) << o.err;
    EXPECT_TRUE(o.out.empty());
  }
  // After "--" every word is the command line's, as it stands.
  const Outcome passed = read({"--", "install", "-x", "/home/nobody", "/?"});
  EXPECT_FALSE(passed.result.exit_code.has_value()) << passed.err;
  // install, -x and /? would each have been refused or answered before "--".
  EXPECT_EQ(passed.result.options.dos_arguments, (std::vector<std::string>{"install", "-x", "/home/nobody", "/?"}));
}

TEST(OwnOptions, EnterDirectoryChangesOrSaysWhy) {
  testing::Scratch dir;
  const std::string target = dir.mkdir("inst");
  std::ostringstream err;
  OwnOptions o;
  o.directory = target;
  // This changes the working directory of the whole test process, not just of the object.
  ASSERT_TRUE(enter_directory(o, program, err));
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(target));
  o.directory = dir / "missing";
  EXPECT_FALSE(enter_directory(o, program, err));
  EXPECT_NE(err.str().find("cannot change to directory"), std::string::npos);
}

}  // namespace
}  // namespace kt::startup
