// What the services do with an entry that is no regular file: a symbolic
// link (to a file elsewhere, or to nothing), a FIFO, a directory, a device.
// Nothing is ever read or written through a link, nothing waits on a FIFO,
// and a refusal says what is there.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_files.h"
#include "tests/platform/dos_files_fixture.h"

namespace kt::platform {
namespace {

using testing::exists;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr std::uint8_t kDefaultMode = mode::read_write | mode::deny_write;
const std::string kOutside = "the file elsewhere\n";

enum class Kind { link, dangling_link, fifo, directory, device };

struct Entry {
  Kind kind;
  const char* what;   // how it is named
  const char* found;  // how a refusal describes it (its beginning)
};

const Entry kEntries[] = {
    {Kind::link, "a link to a file elsewhere", "a symbolic link to "},
    {Kind::dangling_link, "a link to nothing", "a symbolic link to "},
    {Kind::fifo, "a FIFO", "a FIFO"},
    {Kind::directory, "a directory", "a directory"},
    {Kind::device, "a device", "a device"},
};

class DosFilesEntries : public ::testing::Test {
 protected:
  TempDir dir;
  DosFiles files;
  std::string outside;  // the file a link points to, outside the installation
  std::string name;     // the installation's name with the entry at it

  void SetUp() override {
    std::filesystem::create_directory(dir / "elsewhere");
    std::filesystem::create_directory(dir / "inst");
    outside = dir / "elsewhere/OUTSIDE.DAT";
    write_file(outside, kOutside);
    name = dir / "inst/CENSUS.DAT";
  }

  // Makes the entry at `name`; false when this system cannot (a device
  // needs the privilege to make one).
  bool make(Kind kind) {
    std::error_code ec;
    std::filesystem::remove_all(name, ec);
    switch (kind) {
      case Kind::link: return ::symlink(outside.c_str(), name.c_str()) == 0;
      case Kind::dangling_link: return ::symlink((dir / "elsewhere/GONE.DAT").c_str(), name.c_str()) == 0;
      case Kind::fifo: return ::mkfifo(name.c_str(), 0644) == 0;
      case Kind::directory: return std::filesystem::create_directory(name);
      case Kind::device: return ::mknod(name.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;  // as /dev/null
    }
    return false;
  }
  bool is_regular_file() const {
    struct stat st;
    return ::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }
  void expect_refused(const Entry& e) {
    EXPECT_EQ(files.last_error(), dos_error::access_denied);
    EXPECT_EQ(files.last_failure().found.rfind(e.found, 0), 0u) << files.last_failure().found;
    EXPECT_EQ(files.last_failure().name, name);
  }
};

// Opening, for reading or for writing: refused at once with 5 and what is
// there; a FIFO is never waited on; the file a link points to is untouched.
TEST_F(DosFilesEntries, OpenRefusesEveryEntryThatIsNoRegularFile) {
  for (const Entry& e : kEntries) {
    SCOPED_TRACE(e.what);
    if (!make(e.kind)) continue;
    for (std::uint8_t m : {std::uint8_t{mode::read | mode::deny_none}, kDefaultMode}) {
      EXPECT_EQ(files.open(name, m), -1);
      expect_refused(e);
    }
    EXPECT_EQ(files.what_is_at(name).rfind(e.found, 0), 0u);
    EXPECT_FALSE(files.writable(name));
    EXPECT_EQ(read_file(outside), kOutside);
  }
}

// Create replaces a link by a file of its own, never writing through it; a
// FIFO, a directory or a device at the name is refused and stays.
TEST_F(DosFilesEntries, CreateReplacesALinkAndRefusesTheRest) {
  for (const Entry& e : kEntries) {
    SCOPED_TRACE(e.what);
    if (!make(e.kind)) continue;
    const int h = files.create(name);
    if (e.kind == Kind::link || e.kind == Kind::dangling_link) {
      ASSERT_GE(h, 5);
      ASSERT_EQ(files.write(h, "new", 3), 0);
      ASSERT_EQ(files.close(h), 0);
      EXPECT_TRUE(is_regular_file());
      EXPECT_EQ(read_file(name), "new");
      EXPECT_FALSE(exists(dir / "elsewhere/GONE.DAT"));
    } else {
      EXPECT_EQ(h, -1);
      expect_refused(e);
      EXPECT_FALSE(is_regular_file());
    }
    EXPECT_EQ(read_file(outside), kOutside);
  }
}

// Remove deletes the entry itself (a link, not its target); a directory is
// refused. Setting attributes on a link is refused: they would be its target's.
TEST_F(DosFilesEntries, RemoveAndAttributesActOnTheEntryItself) {
  for (const Entry& e : kEntries) {
    SCOPED_TRACE(e.what);
    if (!make(e.kind)) continue;
    const bool link = e.kind == Kind::link || e.kind == Kind::dangling_link;
    if (link) {
      EXPECT_EQ(files.set_attributes(name, attr::read_only), -1);
      expect_refused(e);
    }
    // Found as an entry, whatever it is; a directory only when asked for.
    EXPECT_EQ(files.find_first(name, 0), e.kind != Kind::directory);
    if (e.kind == Kind::directory) {
      EXPECT_EQ(files.remove(name), -1);
      EXPECT_TRUE(std::filesystem::is_directory(name));
    } else {
      EXPECT_EQ(files.remove(name), 0);
      EXPECT_FALSE(exists(name));
    }
    EXPECT_EQ(read_file(outside), kOutside);
    struct stat st;
    ASSERT_EQ(::stat(outside.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  }
}

// A rename onto a link replaces the link, not the file it points to.
TEST_F(DosFilesEntries, RenameOntoALinkReplacesTheLink) {
  ASSERT_TRUE(make(Kind::link));
  write_file(dir / "inst/OLD.DAT", "old");
  ASSERT_EQ(files.rename_replacing(dir / "inst/OLD.DAT", name), 0);
  EXPECT_TRUE(is_regular_file());
  EXPECT_EQ(read_file(name), "old");
  EXPECT_EQ(read_file(outside), kOutside);
}

// A create over a regular file makes a new one: another name of the old
// file (a hard link from elsewhere) keeps what it held, and the new file
// keeps the old one's permissions.
TEST_F(DosFilesEntries, CreateOverAFileLeavesItsOtherNamesAlone) {
  ASSERT_EQ(::link(outside.c_str(), name.c_str()), 0);
  ASSERT_EQ(::chmod(name.c_str(), 0640), 0);
  const int h = files.create(name);
  ASSERT_GE(h, 5);
  ASSERT_EQ(files.write(h, "new", 3), 0);
  ASSERT_EQ(files.close(h), 0);
  EXPECT_EQ(read_file(name), "new");
  EXPECT_EQ(read_file(outside), kOutside);
  struct stat st;
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Where a link may be followed (a configuration file only read), it leads to
// a regular file or the open fails as for that entry.
TEST_F(DosFilesEntries, FollowingALinkStillOpensOnlyARegularFile) {
  ASSERT_TRUE(make(Kind::link));
  const int h = files.open(name, mode::read | mode::deny_none, Links::follow);
  ASSERT_GE(h, 5);
  char buf[64];
  EXPECT_EQ(files.read(h, buf, sizeof buf), static_cast<long>(kOutside.size()));
  files.close(h);

  ASSERT_EQ(::mkfifo((dir / "elsewhere/PIPE").c_str(), 0644), 0);
  std::filesystem::remove(name);
  ASSERT_EQ(::symlink((dir / "elsewhere/PIPE").c_str(), name.c_str()), 0);
  EXPECT_EQ(files.open(name, mode::read | mode::deny_none, Links::follow), -1);
  EXPECT_EQ(files.last_error(), dos_error::access_denied);
  EXPECT_EQ(files.last_failure().found, "a FIFO");

  ASSERT_TRUE(make(Kind::dangling_link));
  EXPECT_EQ(files.open(name, mode::read | mode::deny_none, Links::follow), -1);
  EXPECT_EQ(files.last_error(), dos_error::file_not_found);
}

}  // namespace
}  // namespace kt::platform
