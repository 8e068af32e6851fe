// REMOVE and RENAME of a data file with its key, index and memo files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "converters/common/declarations_profile.h"
#include "tests/files/harness.h"

namespace kt::files {
namespace {

using testing::exists;
using testing::Harness;
using testing::read_bytes;

// DATAPRO.DAT with its two key files, created and closed.
FileVar* data_profile(Harness& h, const std::string& name = "DATAPRO") {
  // EXPECT is used below because ASSERT cannot be used in a function that returns a value. The
  // file is closed before it is returned, since REMOVE and RENAME answer an open file with error
  // 51.
  auto f = h.file(converters::PRS(), name);
  h.engine->CREATE(*f);
  EXPECT_EQ(h.core->error_code(), 0);
  h.engine->CLOSE(*f);
  return f;
}

TEST(Remove, DeletesEveryComponent) {
  Harness h;
  auto f = data_profile(h);
  h.engine->REMOVE(*f);
  EXPECT_EQ(h.core->error_code(), 0);
  for (const char* n : {"DATAPRO.DAT", "DATAPRO.K01", "DATAPRO.K02"}) EXPECT_FALSE(exists(h.path(n))) << n;
}

// Pins the order of deletion: data file first, then the keys by number. With K01 missing the walk
// ends with error 2 (file not found), so K02 is still there although the data file is gone.
TEST(Remove, StopsAtAMissingKeyFileAfterDeletingTheDataFile) {
  Harness h;
  auto f = data_profile(h);
  std::remove(h.path("DATAPRO.K01").c_str());
  h.engine->REMOVE(*f);
  EXPECT_EQ(h.core->error_code(), 2);
  EXPECT_FALSE(exists(h.path("DATAPRO.DAT")));
  EXPECT_TRUE(exists(h.path("DATAPRO.K02")));
}

TEST(Remove, IgnoresMissingIndexFilesAndRefusesAnOpenFile) {
  Harness h;
  FileDecl d = converters::PRS();
  // Changes this local copy of the declaration; the second key's file would then be named .I02
  // instead of .K02.
  d.keys[1].attr = 0x61;  // an index: no file until BUILD makes one
  auto f = h.file(d, "INDEXED");
  h.engine->CREATE(*f);
  ASSERT_EQ(h.core->error_code(), 0);
  EXPECT_FALSE(exists(h.path("INDEXED.I02")));
  // The file is still open from CREATE, so this call must fail with 51 before it deletes anything.
  // The same call after CLOSE succeeds, even though .I02 does not exist.
  h.engine->REMOVE(*f);
  EXPECT_EQ(h.core->error_code(), 51);
  EXPECT_TRUE(exists(h.path("INDEXED.DAT")));
  h.engine->CLOSE(*f);
  h.engine->REMOVE(*f);
  EXPECT_EQ(h.core->error_code(), 0);
  EXPECT_FALSE(exists(h.path("INDEXED.DAT")));
  EXPECT_FALSE(exists(h.path("INDEXED.K01")));
}

TEST(Remove, RefusedWhileALogExists) {
  Harness h;
  auto f = data_profile(h);
  testing::write_bytes(h.path("DATAPRO.LOG"), {1});
  // A log file of the same name ends the program with code 59 rather than setting an error code,
  // so the call is wrapped to catch the halt.
  testing::Halt halt = testing::halt_of([&] { h.engine->REMOVE(*f); });
  EXPECT_EQ(halt.code, 59);
  EXPECT_TRUE(exists(h.path("DATAPRO.DAT")));
}

TEST(Rename, MovesEveryComponentKeepingTheExtension) {
  Harness h;
  auto f = data_profile(h);
  auto before = read_bytes(h.path("DATAPRO.DAT"));
  // The new name has no extension; .DAT, .K01 and .K02 are carried over from the old names.
  h.engine->RENAME(*f, h.path("DATPOLD"));
  EXPECT_EQ(h.core->error_code(), 0);
  EXPECT_EQ(read_bytes(h.path("DATPOLD.DAT")), before);
  EXPECT_TRUE(exists(h.path("DATPOLD.K01")));
  EXPECT_TRUE(exists(h.path("DATPOLD.K02")));
  EXPECT_FALSE(exists(h.path("DATAPRO.DAT")));
  EXPECT_FALSE(exists(h.path("DATAPRO.K01")));
}

TEST(Rename, IntoADirectoryKeepsTheOldNames) {
  Harness h;
  auto f = data_profile(h);
  std::filesystem::create_directory(h.path("SAVE"));
  // The trailing blanks must not count as part of the directory's name.
  h.engine->RENAME(*f, h.path("SAVE") + "   ");
  EXPECT_EQ(h.core->error_code(), 0);
  for (const char* n : {"SAVE/DATAPRO.DAT", "SAVE/DATAPRO.K01", "SAVE/DATAPRO.K02"}) EXPECT_TRUE(exists(h.path(n))) << n;
  EXPECT_FALSE(exists(h.path("DATAPRO.DAT")));
}

TEST(Rename, OntoAnExistingNameReplacesItAndKeepsTheSourceAttributes) {
  Harness h;
  auto f = data_profile(h);
  testing::write_bytes(h.path("DATPOLD.DAT"), {1, 2, 3});
  // Read before the rename, because the old name is gone afterwards. The target's own three bytes
  // must not survive.
  auto before = read_bytes(h.path("DATAPRO.DAT"));
  ::chmod(h.path("DATAPRO.DAT").c_str(), 0444);
  h.engine->RENAME(*f, h.path("DATPOLD.DAT"));
  EXPECT_EQ(h.core->error_code(), 0);
  EXPECT_EQ(read_bytes(h.path("DATPOLD.DAT")), before);
  // The read-only attribute set on the source has to arrive with the file under its new name.
  EXPECT_EQ(h.core->dos().get_attributes(h.path("DATPOLD.DAT")) & platform::attr::read_only,
            platform::attr::read_only);
  EXPECT_FALSE(exists(h.path("DATAPRO.DAT")));
}

// Each component is moved by one rename: a walk that stops half way leaves
// every component whole under one of its names, none made read-only.
TEST(Rename, StoppedHalfWayLeavesEachComponentWholeAndWritable) {
  Harness h;
  auto f = data_profile(h);
  // A directory in the way of the last component makes its rename fail with error 5 (access
  // denied) after .DAT and .K01 have moved. Hence the mixed list of names below.
  std::filesystem::create_directory(h.path("DATPOLD.K02"));
  h.engine->RENAME(*f, h.path("DATPOLD"));
  EXPECT_EQ(h.core->error_code(), 5);
  for (const char* n : {"DATPOLD.DAT", "DATPOLD.K01", "DATAPRO.K02"}) {
    ASSERT_TRUE(exists(h.path(n))) << n;
    EXPECT_EQ(h.core->dos().get_attributes(h.path(n)) & platform::attr::read_only, 0) << n;
  }
  EXPECT_FALSE(exists(h.path("DATAPRO.DAT")));
}

TEST(Rename, OntoItsOwnNameGives13AndKeepsTheFile) {
  Harness h;
  auto f = data_profile(h);
  // The lower-case spelling names the same file, so the comparison must ignore case.
  h.engine->RENAME(*f, h.path("datapro"));
  EXPECT_EQ(h.core->error_code(), 13);
  EXPECT_TRUE(exists(h.path("DATAPRO.DAT")));
  EXPECT_TRUE(exists(h.path("DATAPRO.K01")));
  EXPECT_EQ(h.core->dos().get_attributes(h.path("DATAPRO.DAT")) & platform::attr::read_only, 0);
}

TEST(Rename, MissingSourceAndOpenFiles) {
  Harness h;
  auto missing = h.file(converters::PRS(), "NOFILE");
  h.engine->RENAME(*missing, h.path("OTHER"));
  EXPECT_EQ(h.core->error_code(), 2);
  // Comes after the check for error 2; the helper expects 0 after its CREATE, so CREATE must clear
  // the earlier error.
  auto f = data_profile(h);
  h.engine->OPEN(*f);
  h.engine->RENAME(*f, h.path("OTHER"));
  EXPECT_EQ(h.core->error_code(), 51);
  EXPECT_TRUE(exists(h.path("DATAPRO.DAT")));
}

TEST(Rename, AcrossDrivePartsAsWrittenMovesNothing) {
  Harness h;
  auto f = data_profile(h);
  // The drive letter stands in the new name but not in the old one. The call reports 0 and yet
  // moves nothing, so a zero error code alone does not prove that a rename took place.
  h.engine->RENAME(*f, "C:" + h.path("MOVED"));
  EXPECT_EQ(h.core->error_code(), 0);
  EXPECT_TRUE(exists(h.path("DATAPRO.DAT")));
  EXPECT_FALSE(exists(h.path("MOVED.DAT")));
}

}  // namespace
}  // namespace kt::files
