// The record of the requests that change files: every create, write, store
// into the mapped first page, truncation, flush, rename and delete, in the
// order made, with the bytes written; reads and failed requests leave none.
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_files.h"
#include "platform/file_record.h"
#include "tests/platform/dos_files_fixture.h"

namespace kt::platform {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

struct Entry {
  char tag;
  std::uint64_t ino;
  std::uint64_t a;
  std::string bytes;
  bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Entry& e) {
  return os << e.tag << ' ' << e.ino << ' ' << e.a << " \"" << e.bytes << '"';
}

std::vector<Entry> entries_of(const std::string& raw) {
  std::vector<Entry> out;
  std::size_t i = 0;
  while (i < raw.size()) {
    const std::size_t eol = raw.find('\n', i);
    Entry e{};
    unsigned long long ino = 0, a = 0;
    std::size_t n = 0;
    EXPECT_EQ(std::sscanf(raw.substr(i, eol - i).c_str(), "%c %llu %llu %zu", &e.tag, &ino, &a, &n), 4);
    e.ino = ino;
    e.a = a;
    e.bytes = raw.substr(eol + 1, n);
    out.push_back(e);
    i = eol + 1 + n;
  }
  return out;
}

std::uint64_t inode_of(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_ino;
}

TEST(FileRecord, EveryChangeInOrderWithItsBytes) {
  TempDir dir;
  const std::string trace = dir / "trace";
  write_file(dir / "EXIST.DAT", "abc");
  {
    FileRecorder recorder(trace);
    ASSERT_TRUE(recorder.ok());
    DosFiles files;
    files.set_recorder(&recorder);

    int h = files.create(dir / "NEW.DAT");
    ASSERT_GE(h, 0);
    ASSERT_EQ(files.write(h, "hello", 5), 0);
    ASSERT_EQ(files.store(h, 0, "J", 1), 0);     // into the mapped first page
    ASSERT_EQ(files.store(h, 5000, "Z", 1), 0);  // past the first page: a write
    ASSERT_EQ(files.seek(h, 3, SeekOrigin::start), 3);
    ASSERT_EQ(files.write(h, "", 0), 0);  // a write of nothing truncates
    ASSERT_EQ(files.close(h), 0);
    ASSERT_EQ(files.rename(dir / "NEW.DAT", dir / "OLD.DAT"), 0);
    ASSERT_EQ(files.rename(dir / "GONE.DAT", dir / "X.DAT"), -1);  // fails: no entry

    h = files.open(dir / "OLD.DAT", mode::read);
    char buf[3];
    ASSERT_EQ(files.read(h, buf, 3), 3);
    ASSERT_EQ(files.close(h), 0);  // nothing written: no flush
    ASSERT_EQ(files.remove(dir / "OLD.DAT"), 0);

    h = files.create(dir / "EXIST.DAT");  // over an existing file: deleted and made anew
    ASSERT_GE(h, 0);
    ASSERT_EQ(files.close(h), 0);
  }
  const std::string d = dir.path();
  const std::uint64_t remade = inode_of(dir / "EXIST.DAT");
  auto entries = entries_of(read_file(trace));
  ASSERT_GE(entries.size(), 2u);
  const std::uint64_t made = entries[0].ino;
  EXPECT_NE(made, 0u);
  const std::vector<Entry> want = {
      {'C', made, 1, d + "/NEW.DAT"},
      {'D', 0, 0, d},
      {'W', made, 0, "hello"},
      {'M', made, 0, "J"},
      {'W', made, 5000, "Z"},
      {'T', made, 3, ""},
      {'F', made, 0, ""},
      {'R', 0, 0, d + "/NEW.DAT" + std::string(1, '\0') + d + "/OLD.DAT"},
      {'D', 0, 0, d},
      {'O', made, 0, d + "/OLD.DAT"},
      {'U', 0, 0, d + "/OLD.DAT"},
      {'D', 0, 0, d},
      {'U', 0, 0, d + "/EXIST.DAT"},
      {'C', remade, 1, d + "/EXIST.DAT"},
      {'D', 0, 0, d},
      {'F', remade, 0, ""},
  };
  EXPECT_EQ(entries, want);
}

TEST(FileRecord, AFileThatCannotBeWrittenIsSaid) {
  TempDir dir;
  EXPECT_FALSE(FileRecorder(dir / "missing/trace").ok());
}

}  // namespace
}  // namespace kt::platform
