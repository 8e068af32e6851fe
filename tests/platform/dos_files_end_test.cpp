// Seeking from the end of a file: the length follows every write and
// truncation of this process through any of its opens, and is asked of the
// file system afresh where other programs may write.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/dos_files.h"
#include "tests/platform/dos_files_fixture.h"

namespace kt::platform {
namespace {

using testing::TempDir;
using testing::write_file;

constexpr std::uint8_t kDenyWrite = mode::read_write | mode::deny_write;

class DosFilesEnd : public ::testing::Test {
 protected:
  TempDir dir;
  DosFiles files;

  std::int64_t end_of(int h) { return files.seek(h, 0, SeekOrigin::end); }
  void write_at(int h, std::int64_t at, const std::string& bytes) {
    ASSERT_EQ(files.seek(h, at, SeekOrigin::start), at);
    ASSERT_EQ(files.write(h, bytes.data(), bytes.size()), 0);
  }
};

TEST_F(DosFilesEnd, FollowsWritesAndTruncationsThroughEveryOpen) {
  write_file(dir / "NOTES.MEM", std::string(100, 'n'));
  int h = files.open(dir / "NOTES.MEM", kDenyWrite);
  ASSERT_GE(h, 0);
  EXPECT_EQ(end_of(h), 100);
  ASSERT_EQ(files.write(h, "0123456789", 10), 0);  // appended at the end
  EXPECT_EQ(end_of(h), 110);
  write_at(h, 20, "abc");  // inside: the length stays
  EXPECT_EQ(end_of(h), 110);

  int other = files.open(dir / "NOTES.MEM", kDenyWrite);
  ASSERT_GE(other, 0);
  EXPECT_EQ(end_of(other), 110);
  ASSERT_EQ(files.write(other, "xyzzy", 5), 0);
  EXPECT_EQ(end_of(h), 115);
  write_at(other, 50, "");  // shortened
  EXPECT_EQ(end_of(h), 50);
  write_at(other, 200, "");  // lengthened
  EXPECT_EQ(end_of(h), 200);
  int copy = files.duplicate(h);
  ASSERT_GE(copy, 0);
  write_at(copy, 250, "!");
  EXPECT_EQ(end_of(h), 251);
  EXPECT_EQ(end_of(other), 251);
}

TEST_F(DosFilesEnd, AsksAgainWhereOthersMayWrite) {
  const std::string path = dir / "SHARED.DAT";
  write_file(path, "abcd");
  int h = files.open(path, mode::read_write | mode::deny_none);
  ASSERT_GE(h, 0);
  EXPECT_EQ(end_of(h), 4);
  {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << "efgh";
  }
  EXPECT_EQ(end_of(h), 8);
}

}  // namespace
}  // namespace kt::platform
