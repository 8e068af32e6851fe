// What the converters tell the user beside the product's screens: the
// progress line's text, the end-of-run lines and the plain cause of a halt.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "converters/common/halt_cause.h"
#include "converters/common/run_progress.h"
#include "converters/common/run_report.h"
#include "runtime/core/error_table.h"

namespace kt::converters {
namespace {

// One RunProgress goes through a whole run, and line() is read after each step. The calls build on
// each other: the file named by census_file stays in the text through the later phases until
// finish, so moving a step changes the lines expected after it.
TEST(ProgressLine, EachPhaseInWords) {
  RunProgress p;
  EXPECT_EQ(p.line(), "");
  p.single_file("PROFILE.DAT", "the profile");
  EXPECT_EQ(p.line(), "Converting PROFILE.DAT (the profile)");
  p.census_file(2, 3, "KINGS.DAT");
  p.set_total(12345);
  // The count in the line is the number of record() calls, here 1,234, set against the total given
  // just before. Both numbers are past 999 so that the thousands separator shows.
  for (int i = 0; i < 1234; ++i) p.record();
  EXPECT_EQ(p.line(), "Census file 2 of 3, KINGS.DAT: record 1,234 of 12,345");
  // The second number is the count of key files, and the third over the fourth gives the
  // percentage: 500 of 1000 is 50%. The first number does not appear in the text.
  p.keys({0, 5, 500, 1000});
  EXPECT_EQ(p.line(), "Census file 2 of 3, KINGS.DAT: rebuilding 5 key files, 50% done");
  p.keys({5, 5, 1000, 1000});
  EXPECT_EQ(p.line(), "Census file 2 of 3, KINGS.DAT: rebuilding 5 key files, 100% done");
  // Skipping replaces only the phase; the position and file name from census_file are still in
  // front of it.
  p.census_skipped();
  EXPECT_EQ(p.line(), "Census file 2 of 3, KINGS.DAT: already converted, skipped");
  // After finish the line is empty again, as it was before the first phase.
  p.finish();
  EXPECT_EQ(p.line(), "");
}

// Each row pairs a halt with the sentence expected for it. The cause comes from matching the
// halted file's path with the path of the recorded failure: the same file is named alone, the same
// base name with another extension becomes "the memo file" or "the key file" of it, and a
// different base name such as OTHER against ERIE gives no cause.
TEST(HaltCause, Lines) {
  // Only the OLDDATA.DAT row passes this context; there the temporary name is traced back to
  // KINGS.DAT and its description. The other rows pass an empty one.
  HaltContext census;
  census.census_in_hand = true;
  census.census_name = "KINGS";
  census.census_desc = "Kings 1880";
  census.temporary = "OLDDATA.DAT";
  struct Case {
    const char* what;
    HaltRecord halt;
    HaltContext context;
    // Empty when no cause can be told.
    std::string cause;
  };
  // A halt is written as its code, its text, the DOS error, the last failure and the last failed
  // create. A failure holds the DOS error, errno, the path and, where given, what was found there.
  // With errno 0 the wording follows the DOS error instead: 2 reads "No such file or directory".
  const Case cases[] = {
      {"a short write on a full disk",
       {5, "/d/KINGS.DAT", 5, {5, ENOSPC, "/d/KINGS.DAT"}, {}}, {}, "KINGS.DAT: No space left on device"},
      {"an I/O failure's text: the path and the extended error",
       {5, "/d/KINGS.MEM :5", 5, {5, ENOSPC, "/d/KINGS.MEM"}, {}}, {}, "KINGS.MEM: No space left on device"},
      {"the memo file behind its data file",
       {5, "/d/KINGS.DAT", 5, {5, EACCES, "/d/KINGS.MEM"}, {}}, {}, "the memo file KINGS.MEM of KINGS.DAT: Permission denied"},
      {"a key file that must be rebuilt, no DOS error",
       {46, "/d/ERIE.DAT", 0, {2, 0, "/d/ERIE.K03"}, {}}, {}, "the key file ERIE.K03 of ERIE.DAT: No such file or directory"},
      {"an old failure of another file is no cause",
       {46, "/d/ERIE.DAT", 0, {2, 0, "/d/OTHER.K03"}, {}}, {}, ""},
      {"a file another program holds",
       {5, "/d/KINGS.DAT", 5, {5, 0, "/d/KINGS.DAT"}, {}}, {}, "KINGS.DAT: the file is read-only, or is a directory, or another file of that name is in the way"},
      {"an entry that is no regular file: what is there",
       {5, "/d/KINGS.MEM", 5, {5, 0, "/d/KINGS.MEM", "a symbolic link to /e/KINGS.MEM"}, {}}, {},
       "KINGS.MEM: a symbolic link to /e/KINGS.MEM, not a regular file of the installation: nothing is opened "
       "through it or in its place; put the file itself there, or remove it"},
      {"a FIFO refused as the memo file of its data file",
       {5, "/d/KINGS.DAT", 5, {5, 0, "/d/KINGS.MEM", "a FIFO"}, {}}, {},
       "the memo file KINGS.MEM of KINGS.DAT: a FIFO, not a regular file of the installation: nothing is opened "
       "through it or in its place; put the file itself there, or remove it"},
      {"the census file behind OLDDATA.DAT",
       {5, "/d/OLDDATA.DAT", 5, {5, EIO, "/d/OLDDATA.K02"}, {}}, census,
       "the key file OLDDATA.K02 of OLDDATA.DAT: Input/output error (OLDDATA.DAT stands for the census file "
       "KINGS.DAT, \"Kings 1880\", moved aside for its conversion)"},
      {"a file found missing after its create failed: the create's failure",
       {2, "/d/KINGS.DAT", 2, {2, 0, "/d/KINGS.DAT"}, {5, EACCES, "/d/KINGS.DAT"}}, {},
       "KINGS.DAT could not be created: Permission denied"},
      {"a create that failed for another file is no cause",
       {2, "/d/KINGS.DAT", 2, {2, 0, "/d/KINGS.DAT"}, {5, ENOSPC, "/d/ERIE.DAT"}}, {},
       "KINGS.DAT: No such file or directory"},
      {"no error of the file services and no file",
       {1099, "** INTERNAL ERROR **", 0, {}, {}}, {}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(halt_cause(c.halt, c.context), c.cause) << c.what;
}

TEST(HaltCause, InvalidNameFromTheDataProfileWithEscapes) {
  HaltContext c;
  c.census_in_hand = true;
  // Three bytes: the letter A, 01 and FF. The last two are not printable ASCII, so the message
  // must spell them as \x01 and \xFF.
  c.census_name = std::string("A\x01\xFF", 3);
  // The halt carries no path and no failure, so the name in the message can come only from the
  // context.
  EXPECT_EQ(halt_cause({err::invalid_filename, "", 0, {}, {}}, c),
            "DATAPRO.DAT lists the census file \"A\\x01\\xFF\", which is not a valid file name (1 to 8 letters or "
            "digits, with an optional extension); correct that entry, or remove it");
}

TEST(HaltCause, ValidDosNames) {
  // ABCDEFGH.XYZ sits at both limits, eight characters and three; lower case, digits and a hyphen
  // are accepted too.
  for (const char* good : {"KINGS", "k1880", "CENSUS.DAT", "A", "ABCDEFGH.XYZ", "MY-FILE"})
    EXPECT_TRUE(valid_dos_name(good)) << good;
  // Each name breaks one rule, among them nine characters, two dots, a four-letter extension and
  // an extension with no name before it.
  for (const char* bad : {"", "ABCDEFGHI", "A.B.C", "A B", "A/B", "C:X", "A.WXYZ", ".DAT", "A*"})
    EXPECT_FALSE(valid_dos_name(bad)) << bad;
}

// One report is read at three moments of a run; reading the lines does not use them up, so the
// later texts repeat the finished files.
TEST(EndOfRunLines, LeftAndStoppedAndHalted) {
  RunReport r("uplift67");
  EXPECT_EQ(r.lines(Outcome::left), "Left without converting anything.\n");
  r.start();
  r.set_census_count(3);
  r.done({"PROFILE.DAT", "", 1, 0, "", 0, "", ""});
  r.census_started();
  r.begin("KINGS.DAT");
  // KINGS.DAT was begun but has no done entry, so it is named as not converted. Of 3 census files
  // 1 was started, which leaves 2 not reached.
  EXPECT_EQ(r.lines(Outcome::stopped),
            "Converted PROFILE.DAT: 1 record.\n"
            "Stopped at your request while converting KINGS.DAT: it is not converted.\n"
            "Not reached: 2 census files.\n");
  // The done entry ends the work on KINGS.DAT, so the halted text no longer calls it unconverted;
  // the count not reached stays at 2.
  r.done({"KINGS.DAT", "Kings", 2, 0, "", 5, "KINGS.BLD", ""});
  EXPECT_EQ(r.lines(Outcome::halted),
            "Converted PROFILE.DAT: 1 record.\n"
            "Converted KINGS.DAT (Kings): 2 records, 5 key files rebuilt; values that a unique key holds twice "
            "are listed in KINGS.BLD.\n"
            "Stopped by an error.\n"
            "Not reached: 2 census files.\n");
}

// The conversion is complete, but its old files stay: the user is told which
// file refused and why, whether they hold the file as it was (only while its
// old data file is there), and that the next run deletes them.
TEST(EndOfRunLines, OldFilesThatCouldNotBeRemoved) {
  for (bool data_gone : {false, true}) {
    RunReport r("uplift60");
    r.start();
    r.set_census_count(1);
    r.census_started();
    r.begin("KINGS.DAT");
    // failure_text supplies the words in parentheses, with the directory dropped from the path;
    // the last value selects which of the two endings follows.
    r.done({"KINGS.DAT", "Kings", 3, 0, "", 6, "", failure_text({5, EACCES, "/data/KTTEMP.K01"}), data_gone});
    // Keeps the first line with its newline; what follows it is not checked here.
    const std::string first = r.lines(Outcome::converted).substr(0, r.lines(Outcome::converted).find('\n') + 1);
    if (data_gone)
      EXPECT_EQ(first, "Converted KINGS.DAT (Kings): 3 records, 6 key files rebuilt; its old files could not all be "
                       "removed (KTTEMP.K01: Permission denied): its old data file is gone, and the key and memo "
                       "files left of it are deleted when uplift60 runs again.\n");
    else
      EXPECT_EQ(first, "Converted KINGS.DAT (Kings): 3 records, 6 key files rebuilt; its old files could not be "
                       "removed (KTTEMP.K01: Permission denied): they hold the file as it was before, and are deleted "
                       "when uplift60 runs again.\n");
  }
}

TEST(EndOfRunLines, OutcomeOfEachEnd) {
  EXPECT_EQ(RunReport::outcome_of(ProgramExit(0, 0, {}, {}), false), Outcome::left);
  EXPECT_EQ(RunReport::outcome_of(ProgramExit(0, err::normal_end, {}, {}), true), Outcome::converted);
  // Exit statuses 70 and 143 both count as stopped, the second with the reason given as
  // terminated.
  EXPECT_EQ(RunReport::outcome_of(ProgramExit(70, 70, {}, "x"), true), Outcome::stopped);
  EXPECT_EQ(RunReport::outcome_of(ProgramExit(143, 70, {}, "Terminated.", EndReason::terminated), true),
            Outcome::stopped);
  // The reason decides, never the message's text.
  EXPECT_EQ(RunReport::outcome_of(ProgramExit(255, 72, {}, "Terminated."), true), Outcome::halted);
  EXPECT_EQ(RunReport::outcome_of(ProgramExit(255, 47, "F", "VORDANE"), true), Outcome::halted);
}

}  // namespace
}  // namespace kt::converters
