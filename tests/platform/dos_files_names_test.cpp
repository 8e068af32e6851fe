// Names: letter case, ambiguity, qualifying and comparing, the read-only
// attribute, delete, rename, attributes and find first.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_files.h"
#include "tests/platform/dos_files_fixture.h"

namespace kt::platform {
namespace {

using testing::entries;
using testing::exists;
using testing::in_child;
using testing::Outcome;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The tests make files in a temporary directory, hand DosFiles names in another letter case or
// with backslashes, and check both the result and what the disk holds afterwards. The write_file,
// read_file and entries helpers take a name exactly as spelled, so two files that differ only in
// case can be set up, and a wrong lookup shows in the directory listing. Every test gets its own
// `dir` and `files`. A refused request returns -1, false or an empty string, and the reason is
// read from last_error() straight after it.
constexpr std::uint8_t kDefaultMode = mode::read_write | mode::deny_write;

class DosFilesNames : public ::testing::Test {
 protected:
  TempDir dir;
  DosFiles files;
};

TEST_F(DosFilesNames, ExistingFileIsFoundIgnoringCase) {
  write_file(dir / "profile.dat", "PF");
  int h = files.open(dir.path() + "\\PROFILE.DAT", mode::read | mode::deny_write);
  ASSERT_GE(h, 0) << files.last_error();
  char b[2];
  EXPECT_EQ(files.read(h, b, 2), 2);
  files.close(h);
  EXPECT_EQ(files.qualify(dir / "Profile.Dat"), dir / "profile.dat");
  // No attribute was ever set on this file. A plain writable file reads as archive alone, and
  // read-only is added to that bit when set.
  EXPECT_EQ(files.get_attributes(dir / "PROFILE.DAT"), attr::archive);
  EXPECT_TRUE(files.find_first(dir / "PROFILE.DAT", 0));
}

TEST_F(DosFilesNames, DirectoriesOnTheWayAreFoundIgnoringCase) {
  std::filesystem::create_directory(dir / "sub");
  write_file(dir / "sub/data.dat", "D");
  EXPECT_EQ(files.qualify(dir.path() + "\\SUB\\DATA.DAT"), dir / "sub/data.dat");
  // The two parts of the name follow different rules: SUB exists and is resolved to the entry
  // `sub`, while new.dat does not exist and is made in upper case as sub/NEW.DAT.
  int h = files.create(dir.path() + "\\SUB\\new.dat");
  ASSERT_GE(h, 0);
  files.close(h);
  EXPECT_TRUE(exists(dir / "sub/NEW.DAT"));
  EXPECT_TRUE(files.is_directory(dir / "SUB"));
  EXPECT_FALSE(files.is_directory(dir / "SUB/DATA.DAT"));
}

TEST_F(DosFilesNames, CreateOverAnotherSpellingTruncatesTheExistingFile) {
  write_file(dir / "census.dat", "old contents");
  int h = files.create(dir / "CENSUS.DAT");
  ASSERT_GE(h, 0) << files.last_error();
  ASSERT_EQ(files.write(h, "new", 3), 0);
  ASSERT_EQ(files.close(h), 0);
  // The old spelling stays. A second entry CENSUS.DAT beside it would make the name ambiguous, and
  // every later request for it would be refused.
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"census.dat"});
  // Three bytes were written over twelve, so without truncation this would read "new contents".
  EXPECT_EQ(read_file(dir / "census.dat"), "new");
}

TEST_F(DosFilesNames, NewNamesAreUpperCased) {
  int h = files.create(dir / "olddata.dat");
  ASSERT_GE(h, 0);
  files.close(h);
  write_file(dir / "x.k01", "K");
  // The source is found under its own lower-case entry; only the target, which does not exist yet,
  // is put in upper case.
  ASSERT_EQ(files.rename(dir / "x.k01", dir / "olddata.k01"), 0);
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"OLDDATA.DAT", "OLDDATA.K01"}));
}

TEST_F(DosFilesNames, NameMatchingTwoEntriesIsRefusedByEveryService) {
  write_file(dir / "x.dat", "lower");
  write_file(dir / "X.DAT", "upper");
  const std::string name = dir / "x.dat";  // matches one entry exactly, still ambiguous
  // The request is evaluated as an argument before the body runs, so last_error() here belongs to
  // that request and not to an earlier one.
  auto refused = [&](int result, const char* what) {
    EXPECT_EQ(result, -1) << what;
    EXPECT_EQ(files.last_error(), dos_error::access_denied) << what;
  };
  refused(files.open(name, kDefaultMode), "open");
  refused(files.create(name), "create");
  refused(files.remove(name), "remove");
  refused(files.rename(name, dir / "Y.DAT"), "rename from");
  write_file(dir / "z.dat", "z");
  // The source z.dat is unambiguous, so this refusal can only come from the target name.
  refused(files.rename(dir / "z.dat", name), "rename to");
  refused(files.get_attributes(name), "get attributes");
  refused(files.set_attributes(name, attr::read_only), "set attributes");
  // This service and qualify() return no -1, so `refused` cannot check them.
  EXPECT_FALSE(files.find_first(name, 0));
  EXPECT_EQ(files.last_error(), dos_error::access_denied);
  EXPECT_EQ(files.qualify(name), "");
  // Both contents are still there, which shows that neither the create nor the remove picked one
  // of the two entries before refusing.
  EXPECT_EQ(read_file(dir / "x.dat"), "lower");
  EXPECT_EQ(read_file(dir / "X.DAT"), "upper");
  // An ambiguous directory on the way is refused the same.
  std::filesystem::create_directory(dir / "d");
  // Only `d` gets the file, yet the lookup must not settle the ambiguity by trying which of the
  // two directories contains it.
  std::filesystem::create_directory(dir / "D");
  write_file(dir / "d/a.dat", "a");
  refused(files.open(dir / "d/a.dat", kDefaultMode), "open in ambiguous directory");
}

TEST_F(DosFilesNames, MissingFileAndMissingPath) {
  EXPECT_EQ(files.open(dir / "NONE.DAT", kDefaultMode), -1);
  EXPECT_EQ(files.last_error(), dos_error::file_not_found);
  // Only a missing last part counts as file_not_found. As soon as a directory before it is
  // missing, the error is path_not_found, for open and create alike.
  EXPECT_EQ(files.open(dir / "NODIR/NONE.DAT", kDefaultMode), -1);
  EXPECT_EQ(files.last_error(), dos_error::path_not_found);
  EXPECT_EQ(files.create(dir / "NODIR/NONE.DAT"), -1);
  EXPECT_EQ(files.last_error(), dos_error::path_not_found);
  write_file(dir / "FILE", "f");
  // FILE exists but is no directory, so nothing can lie below it: this is a path error, not a
  // missing file.
  EXPECT_EQ(files.open(dir / "FILE/X.DAT", kDefaultMode), -1);
  EXPECT_EQ(files.last_error(), dos_error::path_not_found);
  EXPECT_EQ(files.open(dir.path(), mode::read), -1);  // a directory is no file
  EXPECT_EQ(files.last_error(), dos_error::access_denied);
}

TEST_F(DosFilesNames, QualifyTranslatesDosNames) {
  // With mixed case, neither an upper-cased nor a lower-cased name gives the right spelling; it
  // has to be taken from the disk.
  std::filesystem::create_directory(dir / "Work");
  write_file(dir / "Work/census.dat", "c");
  struct Case {
    const char* name;
    std::string expected;
  };
  const std::string d = dir.path();
  // Relative names start from the Work directory given to the child below. `..\WORK\CENSUS.DAT`
  // goes up to d, finds Work for WORK and then census.dat. A part that does not exist, such as
  // SUB, keeps the spelling it was given. A drive without a backslash, `C:CENSUS.DAT`, is relative
  // too, while `C:\` is the root. TMP is dropped again by the `..` after it, and ETC is then
  // matched against the system's own /etc.
  const Case cases[] = {
      {"CENSUS.DAT", d + "/Work/census.dat"},
      {"new.dat", d + "/Work/new.dat"},  // keeps its spelling
      {"..\\WORK\\CENSUS.DAT", d + "/Work/census.dat"},
      {".\\SUB\\X", d + "/Work/SUB/X"},
      {"C:CENSUS.DAT", d + "/Work/census.dat"},
      {"C:\\", "/"},
      {"c:\\TMP\\..\\ETC", "/etc"},
      {"/abs//path/./x", "/abs/path/x"},
  };
  for (const Case& c : cases) {
    std::string name = c.name;
    std::string expected = c.expected;
    // A child is used because relative names depend on the current directory; the test process
    // keeps its own.
    Outcome o = in_child(
        [&](DosFiles& f) {
          // An Outcome carries only numbers, so the strings are compared in the child and 1 comes
          // back for a match.
          return Outcome{f.qualify(name) == expected ? 1 : 0, 0, 0};
        },
        d + "/Work");
    EXPECT_EQ(o.result, 1) << name << " should be " << expected;
  }
  // An absolute path behind a drive letter does not depend on the current directory, so no child
  // is needed here.
  EXPECT_EQ(files.qualify("C:" + d + "\\WORK\\CENSUS.DAT"), d + "/Work/census.dat");
}

TEST_F(DosFilesNames, SamePathComparesWholeResolvedPaths) {
  write_file(dir / "census.dat", "c");
  write_file(dir / "CENSUS2.DAT", "c");
  EXPECT_TRUE(files.same_path(dir / "census.dat", dir.path() + "\\CENSUS.DAT"));
  // Neither file exists, so there is no entry to resolve to, and still the case of the letters
  // must not matter.
  EXPECT_TRUE(files.same_path(dir / "missing.dat", dir / "MISSING.DAT"));
  EXPECT_FALSE(files.same_path(dir / "CENSUS.DAT", dir / "CENSUS2.DAT"));
  // One name is the beginning of the other; a comparison that stopped at the shorter length would
  // wrongly accept this.
  EXPECT_FALSE(files.same_path(dir / "CENSUS", dir / "CENSUS.DAT"));
  EXPECT_FALSE(files.same_path(dir / "A/X.DAT", dir / "B/X.DAT"));
}

// Permission bits do not stop root from writing, so when the tests run as root these refusals can
// come only from a check that DosFiles makes itself.
TEST_F(DosFilesNames, ReadOnlyRefusesWritingAndDeleteEvenToRootButNotRename) {
  write_file(dir / "ro.dat", "keep");
  ::chmod((dir / "ro.dat").c_str(), 0664);
  ASSERT_EQ(files.set_attributes(dir / "RO.DAT", attr::read_only), 0);
  // Archive was not in the value set above, but it is reported for a file all the same.
  EXPECT_EQ(files.get_attributes(dir / "RO.DAT"), attr::read_only | attr::archive);
  for (std::uint8_t m : {mode::read_write, mode::write}) {
    EXPECT_EQ(files.open(dir / "RO.DAT", m | mode::deny_write), -1);
    EXPECT_EQ(files.last_error(), dos_error::access_denied);
  }
  EXPECT_EQ(files.create(dir / "RO.DAT"), -1);
  EXPECT_EQ(files.last_error(), dos_error::access_denied);
  EXPECT_EQ(files.remove(dir / "RO.DAT"), -1);
  EXPECT_EQ(files.last_error(), dos_error::access_denied);
  int h = files.open(dir / "RO.DAT", mode::read | mode::deny_write);
  ASSERT_GE(h, 0);
  files.close(h);
  ASSERT_EQ(files.rename(dir / "RO.DAT", dir / "MOVED.DAT"), 0);
  EXPECT_EQ(read_file(dir / "MOVED.DAT"), "keep");
  // Clearing the attribute gives back the permissions there were.
  ASSERT_EQ(files.set_attributes(dir / "MOVED.DAT", attr::archive), 0);
  struct stat st;
  ASSERT_EQ(::stat((dir / "MOVED.DAT").c_str(), &st), 0);
  // The mask drops the file type bits. The group's write bit in 0664 matters: putting back the
  // owner's write bit alone would give 0644 and fail here.
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  // The same request was refused above, so the attribute was the reason and not the file or its
  // directory.
  EXPECT_EQ(files.remove(dir / "MOVED.DAT"), 0);
  EXPECT_EQ(files.set_attributes(dir / "MISSING", 0), -1);
  EXPECT_EQ(files.last_error(), dos_error::file_not_found);
}

TEST_F(DosFilesNames, AttributesOfDirectories) {
  std::filesystem::create_directory(dir / "sub");
  EXPECT_EQ(files.get_attributes(dir / "SUB"), attr::directory);
  // Even the attribute that the directory already has is refused.
  EXPECT_EQ(files.set_attributes(dir / "SUB", attr::directory), -1);
  EXPECT_EQ(files.last_error(), dos_error::access_denied);
  EXPECT_EQ(files.remove(dir / "SUB"), -1);
  EXPECT_EQ(files.last_error(), dos_error::access_denied);
}

TEST_F(DosFilesNames, RenameNeverReplacesAndKeepsASpellingOfItself) {
  write_file(dir / "census.dat", "c");
  write_file(dir / "OTHER.DAT", "o");
  // The target is found as OTHER.DAT despite its spelling. A plain rename() to that entry would
  // replace it without an error, so its existence has to be checked first.
  EXPECT_EQ(files.rename(dir / "CENSUS.DAT", dir / "other.dat"), -1);
  EXPECT_EQ(files.last_error(), dos_error::access_denied);
  // Source and target resolve to one entry. The check for an existing target must let this
  // through, or a file would stand in its own way.
  EXPECT_EQ(files.rename(dir / "CENSUS.DAT", dir / "census.DAT"), 0);  // the same file
  // The source exists, so the path error is about the target's directory.
  EXPECT_EQ(files.rename(dir / "CENSUS.DAT", dir / "NODIR/X.DAT"), -1);
  EXPECT_EQ(files.last_error(), dos_error::path_not_found);
  EXPECT_EQ(files.rename(dir / "NONE.DAT", dir / "X.DAT"), -1);
  EXPECT_EQ(files.last_error(), dos_error::file_not_found);
  std::filesystem::create_directory(dir / "Old");
  // OLD is matched to the existing Old, and the file takes its new name in upper case there.
  ASSERT_EQ(files.rename(dir / "CENSUS.DAT", dir / "OLD/CENSUS.DAT"), 0);
  EXPECT_EQ(entries(dir / "Old"), std::vector<std::string>{"CENSUS.DAT"});
  EXPECT_EQ(read_file(dir / "OTHER.DAT"), "o");
}

TEST_F(DosFilesNames, RenameReplacingMovesOverAnExistingFileInOneStep) {
  write_file(dir / "census.dat", "new");
  write_file(dir / "OLDDATA.DAT", "stale");
  ::chmod((dir / "census.dat").c_str(), 0444);
  // The read-only source is no obstacle, since only a read-only target is protected. The target
  // resolves to the existing OLDDATA.DAT and keeps that spelling.
  ASSERT_EQ(files.rename_replacing(dir / "CENSUS.DAT", dir / "olddata.dat"), 0) << files.last_error();
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"OLDDATA.DAT"});
  EXPECT_EQ(read_file(dir / "OLDDATA.DAT"), "new");
  struct stat st;
  ASSERT_EQ(::stat((dir / "OLDDATA.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);  // no attribute changed on the way
}

TEST_F(DosFilesNames, RenameReplacingRefusesWhatDosCouldNotDelete) {
  write_file(dir / "A.DAT", "a");
  write_file(dir / "RO.DAT", "r");
  ::chmod((dir / "RO.DAT").c_str(), 0444);
  std::filesystem::create_directory(dir / "SUB.DAT");
  // The two targets fail for different reasons, a read-only file and a directory, but report the
  // same error.
  for (const char* target : {"RO.DAT", "SUB.DAT"}) {
    EXPECT_EQ(files.rename_replacing(dir / "A.DAT", dir / target), -1) << target;
    EXPECT_EQ(files.last_error(), dos_error::access_denied);
  }
  EXPECT_EQ(files.rename_replacing(dir / "NONE.DAT", dir / "X.DAT"), -1);
  EXPECT_EQ(files.last_error(), dos_error::file_not_found);
  EXPECT_EQ(read_file(dir / "A.DAT"), "a");
}

// A name from an old disk holds code page 437 bytes; a copy to Linux may
// have spelled them in UTF-8. Either is found; the bytes win when both are there.
TEST_F(DosFilesNames, NameWithCodePageCharactersIsFoundUnderEitherSpelling) {
  write_file(dir / "M\xc3\x9cLLER.DAT", "utf8");  // U+00DC, code page 437 0x9A
  // Byte 0x9A stands for U+00DC, which is C3 9C in UTF-8, so the name given in code page bytes
  // finds the UTF-8 entry.
  EXPECT_EQ(files.qualify(dir / "M\x9aLLER.DAT"), dir / "M\xc3\x9cLLER.DAT");
  EXPECT_EQ(files.qualify(dir / "m\x9aller.dat"), dir / "M\xc3\x9cLLER.DAT");
  write_file(dir / "M\x9aLLER.DAT", "bytes");
  // Two entries now match, but unlike two spellings that differ in case this is not ambiguous: the
  // entry with the same bytes is taken.
  EXPECT_EQ(files.qualify(dir / "M\x9aLLER.DAT"), dir / "M\x9aLLER.DAT");
  EXPECT_FALSE(files.find_first(dir / "M\x9bLLER.DAT", 0));
  // The literal is split because C is a hexadecimal digit: "\x84CKER" would read it as part of the
  // escape.
  int h = files.create(dir / "B\x84" "CKER.DAT");  // a new name is spelled in UTF-8
  ASSERT_GE(h, 0);
  files.close(h);
  EXPECT_TRUE(exists(dir / "B\xc3\xa4" "CKER.DAT"));
}

TEST_F(DosFilesNames, RemoveDeletesOneFile) {
  write_file(dir / "a.dat", "a");
  ASSERT_EQ(files.remove(dir / "A.DAT"), 0);
  EXPECT_FALSE(exists(dir / "a.dat"));
  EXPECT_EQ(files.remove(dir / "A.DAT"), -1);
  EXPECT_EQ(files.last_error(), dos_error::file_not_found);
}

TEST_F(DosFilesNames, FindFirstTestsExistenceWithAttributes) {
  write_file(dir / "census.log", "l");
  std::filesystem::create_directory(dir / "sub.log");
  EXPECT_TRUE(files.find_first(dir / "CENSUS.LOG", 0));
  // Without attr::directory in the second argument a directory is passed over, even when it is
  // named exactly.
  EXPECT_FALSE(files.find_first(dir / "SUB.LOG", 0));
  EXPECT_TRUE(files.find_first(dir / "SUB.LOG", attr::directory));
  EXPECT_FALSE(files.find_first(dir / "NONE.LOG", 0));
  EXPECT_EQ(files.last_error(), dos_error::file_not_found);
  EXPECT_TRUE(files.find_first(dir.path() + "\\*.LOG", 0));
  // The question mark stands for the S of census.log, so wildcards ignore case as plain names do.
  EXPECT_TRUE(files.find_first(dir / "CEN?US.*", 0));
  EXPECT_FALSE(files.find_first(dir / "*.DAT", attr::directory));
  // A pattern that matches nothing reports no_more_files, whereas a plain name that is missing
  // reports file_not_found.
  EXPECT_EQ(files.last_error(), dos_error::no_more_files);
  EXPECT_FALSE(files.find_first(dir / "NODIR/*.*", 0));
  EXPECT_EQ(files.last_error(), dos_error::path_not_found);
}

TEST_F(DosFilesNames, WithinTellsWhetherAnEntryLiesInADirectory) {
  ::mkdir((dir / "INST").c_str(), 0755);
  ::mkdir((dir / "INST/SUB").c_str(), 0755);
  write_file(dir / "INST/census.dat", "x");
  write_file(dir / "OUTSIDE.DAT", "x");
  ::symlink((dir / "OUTSIDE.DAT").c_str(), (dir / "INST/LINK.DAT").c_str());
  ::symlink(dir.path().c_str(), (dir / "INST/UP").c_str());
  const std::string home = dir / "INST";
  struct Case {
    std::string name;
    bool inside;
  };
  // The answer follows the resolved place, not the text. INST/../OUTSIDE.DAT begins with INST but
  // leaves it, LINK.DAT is an entry of INST that points outside, and UP leads back to the parent.
  // A missing name is judged by the directory it would lie in, and the directory is not within
  // itself.
  for (const Case& c : std::vector<Case>{{"INST\\CENSUS.DAT", true},
                                         {"INST/SUB/NEW.DAT", true},
                                         {"INST/MISSING.DAT", true},
                                         {"OUTSIDE.DAT", false},
                                         {"INST/../OUTSIDE.DAT", false},
                                         {"INST/LINK.DAT", false},
                                         {"INST/UP/OUTSIDE.DAT", false},
                                         {"INST", false}}) {
    EXPECT_EQ(files.within(dir / c.name, home), c.inside) << c.name;
  }
}

}  // namespace
}  // namespace kt::platform
