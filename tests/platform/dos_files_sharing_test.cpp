// Sharing modes and byte-range locks between processes of this system.
#include <string>

#include <gtest/gtest.h>

#include "platform/dos_files.h"
#include "tests/platform/dos_files_fixture.h"

namespace kt::platform {
namespace {

using testing::exists;
using testing::Holder;
using testing::in_child;
using testing::Outcome;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Two processes compete for one file here: a Holder or a child has its own DosFiles, and the
// fixture's `files` is the other side. A second process is needed because opens within one process
// do not refuse each other. A Holder keeps the file until stop() or the end of its scope. Its own
// open is asserted first, since without it nothing would be held and an admitted request would
// prove nothing.
constexpr std::uint8_t kDefaultMode = mode::read_write | mode::deny_write;
constexpr std::uint8_t kFallbackMode = mode::read | mode::deny_write;

class DosFilesSharing : public ::testing::Test {
 protected:
  void SetUp() override { write_file(path, "shared data"); }

  // access_denied is also what a read-only file gives, so only the extended code shows that
  // sharing was the reason.
  void expect_sharing_violation(int result, const char* what) {
    EXPECT_EQ(result, -1) << what;
    EXPECT_EQ(files.last_error(), dos_error::access_denied) << what;
    EXPECT_EQ(files.extended_error(), dos_error::sharing_violation) << what;
  }

  TempDir dir;
  // Must stay below `dir`: members are initialised in the order they are declared, and this one is
  // built from it.
  std::string path = dir / "CENSUS.DAT";
  DosFiles files;
};

TEST_F(DosFilesSharing, OpensAreJudgedByTheDosRules) {
  struct Case {
    std::uint8_t held;
    std::uint8_t asked;
    bool admitted;
  };
  using namespace mode;
  // An open is admitted only if neither side's access is denied by the other, so the check runs
  // both ways. Held read_write with deny_none against read with deny_write is refused although the
  // holder denies nothing, because the newcomer denies the writing that the holder already has.
  // Held read with deny_read against write with deny_none passes, as neither does what the other
  // forbids.
  const Case cases[] = {
      {read_write | deny_write, read_write | deny_write, false},
      {read_write | deny_write, read | deny_write, false},  // the read-only fallback too
      {read_write | deny_write, read | deny_none, true},
      {read_write | deny_write, write | deny_none, false},
      {read | deny_write, read | deny_write, true},
      {read | deny_write, read_write | deny_none, false},
      {read | deny_none, read_write | deny_write, true},
      {read_write | deny_none, read | deny_write, false},
      {read_write | deny_none, read_write | deny_none, true},
      {read | deny_all, read | deny_none, false},
      {read | deny_read, read | deny_none, false},
      {read | deny_read, write | deny_none, true},
      {write | deny_none, read | deny_read, true},
      {read | deny_none, write | deny_read, false},
      {read_write | compat, read_write | compat, true},
  };
  for (const Case& c : cases) {
    Holder holder(path, c.held);
    ASSERT_GE(holder.opened().result, 0);
    int h = files.open(path, c.asked);
    // The braces turn the modes into int; a std::uint8_t would be printed as a character.
    SCOPED_TRACE(::testing::Message() << "held " << int{c.held} << " asked " << int{c.asked});
    if (c.admitted) {
      EXPECT_GE(h, 0);
      // Left open, this handle could get the next round's Holder refused.
      files.close(h);
    } else {
      expect_sharing_violation(h, "open");
    }
  }
}

TEST_F(DosFilesSharing, DeleteRenameAndCreateOverAreRefusedWhileAnotherProcessHasTheFile) {
  {
    // The mildest hold there is, reading and denying nothing, is already enough to block all three
    // requests.
    Holder holder(path, mode::read | mode::deny_none);
    ASSERT_GE(holder.opened().result, 0);
    expect_sharing_violation(files.remove(path), "remove");
    expect_sharing_violation(files.rename(path, dir / "OLDDATA.DAT"), "rename");
    expect_sharing_violation(files.create(path), "create");
    EXPECT_EQ(read_file(path), "shared data");
  }
  // Once the other process is gone everything is allowed again.
  int h = files.open(path, kDefaultMode);
  ASSERT_GE(h, 0);
  files.close(h);
  EXPECT_EQ(files.rename(path, dir / "OLDDATA.DAT"), 0);
  EXPECT_EQ(files.remove(dir / "OLDDATA.DAT"), 0);
}

TEST_F(DosFilesSharing, OpensOfOneProcessDoNotRefuseEachOther) {
  int first = files.open(path, kDefaultMode);
  int second = files.open(path, kDefaultMode);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0) << files.last_error();
  auto other_process_opens = [&] {
    return in_child([&](DosFiles& f) {
             // This asks only to read, but its deny_write clashes with the write access of the
             // opens above.
             int h = f.open(path, kFallbackMode);
             return Outcome{h, f.last_error(), f.extended_error()};
           })
        .result >= 0;
  };
  EXPECT_FALSE(other_process_opens());
  files.close(first);
  EXPECT_FALSE(other_process_opens());  // the second open still holds it
  files.close(second);
  EXPECT_TRUE(other_process_opens());
  // Delete and rename of a file this process has open are the engine's to judge.
  int h = files.open(path, kDefaultMode);
  EXPECT_EQ(files.rename(path, dir / "MOVED.DAT"), 0);
  files.close(h);
  EXPECT_TRUE(exists(dir / "MOVED.DAT"));
}

TEST_F(DosFilesSharing, CreatedFileDeniesWritingWhileOpen) {
  int h = files.create(dir / "NEW.DAT");
  ASSERT_GE(h, 0);
  Outcome o = in_child([&](DosFiles& f) {
    // Denies nothing itself, so the refusal must come from the deny_write that create() put on the
    // file.
    int g = f.open(dir / "NEW.DAT", mode::read_write | mode::deny_none);
    return Outcome{g, f.last_error(), f.extended_error()};
  });
  EXPECT_EQ(o.result, -1);
  EXPECT_EQ(o.extended, dos_error::sharing_violation);
  files.close(h);
}

TEST_F(DosFilesSharing, ByteRangeLocksBetweenProcesses) {
  // With deny_none on both sides the opens never clash, and only the range locks decide.
  constexpr std::uint8_t shared = mode::read_write | mode::deny_none;
  Holder holder(path, shared, 0, 1);  // holds the header byte
  ASSERT_GE(holder.opened().result, 0);
  int h = files.open(path, shared);
  ASSERT_GE(h, 0);
  // lock() has three results: 1 for granted, 0 for a clash with another lock, and -1 for a request
  // that is itself invalid, such as the zero length below.
  EXPECT_EQ(files.lock(h, 0, 1), 0);
  EXPECT_EQ(files.last_error(), dos_error::lock_violation);
  EXPECT_EQ(files.extended_error(), dos_error::lock_violation);
  // Offset 1 and length 10 cover bytes 1 to 10, just past the held byte 0.
  EXPECT_EQ(files.lock(h, 1, 10), 1);
  EXPECT_EQ(files.lock(h, 5, 1), 0);  // overlaps this process's own lock
  EXPECT_EQ(files.last_error(), dos_error::lock_violation);
  // This starts at the locked range but covers only bytes 1 to 5. An unlock must name the range
  // exactly, and after this refusal the whole lock is still there for the next line.
  EXPECT_EQ(files.unlock(h, 1, 5), 0);  // not a range that was locked
  EXPECT_EQ(files.unlock(h, 1, 10), 1);
  EXPECT_EQ(files.lock(h, 0, 0), -1);
  holder.stop();
  EXPECT_EQ(files.lock(h, 0, 1), 1);
  EXPECT_EQ(files.unlock(h, 0, 1), 1);
  // The ranges of a closed file are given back.
  ASSERT_EQ(files.lock(h, 100, 4), 1);
  files.close(h);
  Outcome o = in_child([&](DosFiles& f) {
    int g = f.open(path, shared);
    // Bytes 100 to 103 lie beyond the eleven bytes of the file; a range need not exist to be
    // locked.
    return Outcome{f.lock(g, 100, 4), f.last_error(), 0};
  });
  EXPECT_EQ(o.result, 1);
}

}  // namespace
}  // namespace kt::platform
