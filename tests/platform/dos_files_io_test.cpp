// The handle services: errors, reading, writing, seeking, truncating,
// duplicating, and the read-ahead buffer.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_files.h"
#include "tests/platform/dos_files_fixture.h"

namespace kt::platform {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr std::uint8_t kDefaultMode = mode::read_write | mode::deny_write;

// Several errnos share one DOS error, so the way back is not possible. EHOSTDOWN stands for those
// with no counterpart of their own and gives 5, access denied.
TEST(DosErrorFromErrno, MapsEachErrnoToItsDosError) {
  struct Case {
    int err;
    std::uint16_t dos;
  };
  const Case cases[] = {
      {0, 0},       {ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4}, {ENFILE, 4},  {EACCES, 5},
      {EPERM, 5},   {EROFS, 5},  {EEXIST, 5},  {EISDIR, 5}, {ENOSPC, 5},  {EIO, 5},
      {EBADF, 6},   {ENOMEM, 8}, {EXDEV, 17},  {EINVAL, 1}, {EHOSTDOWN, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos_error_from_errno(c.err), c.dos) << "errno " << c.err;
  }
}

class DosFilesIo : public ::testing::Test {
 protected:
  TempDir dir;
  DosFiles files;

  // Writes the file outside the service, then opens it, so its bytes do not depend on the write
  // under test. The result may be -1, which callers check.
  int make(const std::string& name, const std::string& bytes) {
    write_file(dir / name, bytes);
    return files.open(dir / name, kDefaultMode);
  }
  // Gives just the bytes that were read: shorter than n at the end of the file, and empty there or
  // after a failure, which is also recorded as a test failure.
  std::string read_n(int h, std::size_t n) {
    std::string s(n, '\0');
    long got = files.read(h, s.data(), n);
    EXPECT_GE(got, 0);
    s.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return s;
  }
};

TEST_F(DosFilesIo, WritesReadsAndSeeksFromEachOrigin) {
  int h = files.create(dir / "DATA.DAT");
  // Handles begin at 5, since DOS keeps 0 to 4 for its standard devices.
  ASSERT_GE(h, 5);
  ASSERT_EQ(files.write(h, "0123456789", 10), 0);
  EXPECT_EQ(files.seek(h, 2, SeekOrigin::start), 2);
  EXPECT_EQ(read_n(h, 3), "234");
  // The read of 3 bytes from 2 left the position at 5, so one further is 6. The next read ends at
  // 8, and 3 before the end of 10 is 7.
  EXPECT_EQ(files.seek(h, 1, SeekOrigin::current), 6);
  EXPECT_EQ(read_n(h, 2), "67");
  EXPECT_EQ(files.seek(h, -3, SeekOrigin::end), 7);
  EXPECT_EQ(read_n(h, 10), "789");  // a short count is no error
  EXPECT_EQ(files.last_error(), 0);
  EXPECT_EQ(read_n(h, 4), "");
  // The position is 10 after the last read, so this would lead to -10; it is refused.
  EXPECT_EQ(files.seek(h, -20, SeekOrigin::current), -1);
  EXPECT_EQ(files.last_error(), dos_error::invalid_function);
  ASSERT_EQ(files.close(h), 0);
  EXPECT_EQ(read_file(dir / "DATA.DAT"), "0123456789");
}

TEST_F(DosFilesIo, WriteOfZeroBytesSetsTheLengthToThePosition) {
  int h = make("LOG.DAT", "abcdefgh");
  ASSERT_GE(h, 0);
  files.seek(h, 3, SeekOrigin::start);
  ASSERT_EQ(files.write(h, "", 0), 0);
  // The file had 8 bytes and is cut at 3. The same call at 6 then grows it by three zero bytes.
  EXPECT_EQ(files.seek(h, 0, SeekOrigin::end), 3);
  files.seek(h, 6, SeekOrigin::start);
  // With a count of zero the pointer may be null.
  ASSERT_EQ(files.write(h, nullptr, 0), 0);  // lengthens too
  files.close(h);
  // The length 6 is given because the text holds zero bytes, at which a plain literal would end.
  EXPECT_EQ(read_file(dir / "LOG.DAT"), std::string("abc\0\0\0", 6));
}

TEST_F(DosFilesIo, BadHandlesGiveInvalidHandle) {
  int closed = make("A.DAT", "x");
  files.close(closed);
  char b[4];
  // One handle below the range, one that was valid until it was closed, and one past the table's
  // last, 254. No file is opened in between, so the closed number is not given out again.
  for (int h : {-1, closed, 300}) {
    EXPECT_EQ(files.read(h, b, 1), -1);
    EXPECT_EQ(files.last_error(), dos_error::invalid_handle);
    EXPECT_EQ(files.write(h, b, 1), -1);
    EXPECT_EQ(files.seek(h, 0, SeekOrigin::start), -1);
    EXPECT_EQ(files.lock(h, 0, 1), -1);
    EXPECT_EQ(files.commit(h), -1);
    EXPECT_EQ(files.duplicate(h), -1);
    EXPECT_EQ(files.close(h), -1);
    EXPECT_EQ(files.last_error(), dos_error::invalid_handle);
  }
}

TEST_F(DosFilesIo, AccessModeLimitsReadingAndWriting) {
  write_file(dir / "A.DAT", "abc");
  int r = files.open(dir / "A.DAT", mode::read | mode::deny_none);
  int w = files.open(dir / "A.DAT", mode::write | mode::deny_none);
  ASSERT_GE(r, 0);
  ASSERT_GE(w, 0);
  char b[4];
  EXPECT_EQ(files.write(r, "x", 1), -1);
  EXPECT_EQ(files.last_error(), dos_error::access_denied);
  EXPECT_EQ(files.read(w, b, 1), -1);
  EXPECT_EQ(files.last_error(), dos_error::access_denied);
  // The low bits hold the access, where 3 is not one of read, write and both. In 0x50 the access
  // is fine but the sharing field is 5, one past the last valid value.
  EXPECT_EQ(files.open(dir / "A.DAT", 0x03), -1);
  EXPECT_EQ(files.last_error(), dos_error::invalid_access_code);
  EXPECT_EQ(files.open(dir / "A.DAT", 0x50), -1);
  EXPECT_EQ(files.last_error(), dos_error::invalid_access_code);
}

TEST_F(DosFilesIo, ServicesClearTheLastErrorButKeepTheExtendedOne) {
  EXPECT_EQ(files.open(dir / "MISSING.DAT", kDefaultMode), -1);
  EXPECT_EQ(files.last_error(), dos_error::file_not_found);
  EXPECT_EQ(files.extended_error(), dos_error::file_not_found);
  int h = make("A.DAT", "x");
  ASSERT_GE(h, 0);
  EXPECT_EQ(files.last_error(), 0);
  // The successful open reset last_error, while the extended error still tells of the earlier
  // failure; a caller must therefore not take it as the result of the last call.
  EXPECT_EQ(files.extended_error(), dos_error::file_not_found);
}

TEST_F(DosFilesIo, DuplicateSharesThePositionAndOutlivesTheOriginal) {
  int h = make("A.DAT", "abcdef");
  int d = files.duplicate(h);
  ASSERT_GE(d, 0);
  EXPECT_NE(d, h);
  EXPECT_EQ(read_n(h, 2), "ab");
  // Both handles share one position: h read bytes 0 and 1, so d goes on at 2. Closing h leaves the
  // file open for d, which reads on from 4.
  EXPECT_EQ(read_n(d, 2), "cd");
  EXPECT_EQ(files.commit(h), 0);
  EXPECT_EQ(files.close(h), 0);
  EXPECT_EQ(read_n(d, 2), "ef");
  EXPECT_EQ(files.close(d), 0);
}

TEST_F(DosFilesIo, HandleTableHoldsTwoHundredFiftyFiles) {
  write_file(dir / "A.DAT", "x");
  std::vector<int> open;
  // The loop ends at the first refusal, so the error checked below is that of the call after the
  // last handle was given out.
  for (;;) {
    int h = files.open(dir / "A.DAT", mode::read | mode::deny_none);
    if (h < 0) break;
    open.push_back(h);
  }
  EXPECT_EQ(files.last_error(), dos_error::too_many_open_files);
  // Handles 5 to 254 make 250. Closing each once with success also shows that no number was handed
  // out twice.
  ASSERT_EQ(open.size(), 250u);
  EXPECT_EQ(open.front(), 5);
  EXPECT_EQ(open.back(), 254);
  for (int h : open) EXPECT_EQ(files.close(h), 0);
}

TEST_F(DosFilesIo, WriteToAFullDeviceIsAccessDenied) {
  int h = files.open("/dev/full", mode::write | mode::deny_none);
  if (h < 0) GTEST_SKIP() << "no /dev/full";
  // The device refuses writes with ENOSPC, which the errno table turns into 5. The error has to
  // come from the write itself and not wait for the close.
  EXPECT_EQ(files.write(h, "abc", 3), -1);
  EXPECT_EQ(files.last_error(), dos_error::access_denied);
  EXPECT_EQ(files.close(h), 0);
}

// A file whose every byte tells its offset, to see which bytes a read gave.
std::string patterned(std::size_t n) {
  std::string s(n, '\0');
  // The step of 7 alone would repeat every 256 bytes. Adding i / 251 shifts the later rounds:
  // offset 0 gives 0, but offset 256 gives 1, so a read that is off by 256 is noticed.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

TEST_F(DosFilesIo, SequentialSmallReadsAcrossBufferEdgesGiveTheFile) {
  const std::string content = patterned(200 * 1000 + 13);
  int h = make("BIG.DAT", content);
  ASSERT_GE(h, 0);
  std::string got;
  for (;;) {
    // 97 does not divide a power of two, so records fall across the edges of a buffer of such a
    // size. The file's 200013 bytes are 2061 records and 96 bytes, and that short last read ends
    // the loop.
    std::string rec = read_n(h, 97);
    got += rec;
    if (rec.size() < 97) break;
  }
  EXPECT_EQ(got, content);
  // A large read past the buffer goes straight to the file.
  files.seek(h, 5, SeekOrigin::start);
  // Each read begins where the one before it ended: 5 + 100 = 105, then 105 + 70000 = 70105. The
  // last small read shows that the position is right after the large one.
  EXPECT_EQ(read_n(h, 100), content.substr(5, 100));
  EXPECT_EQ(read_n(h, 70000), content.substr(105, 70000));
  EXPECT_EQ(read_n(h, 10), content.substr(70105, 10));
}

TEST_F(DosFilesIo, ScatteredReadsMixedWithSequentialOnesGiveTheFile) {
  const std::string content = patterned(300 * 1000);
  int h = make("KEYS.K01", content);
  ASSERT_GE(h, 0);
  // Runs of neighbouring blocks, as at 0, 512 and 1024, alternate with jumps forward and back, so
  // bytes kept from one place must not be given for another.
  const std::int64_t offsets[] = {0, 512, 1024, 150 * 512, 3 * 512, 70000, 70512, 71024, 512, 0};
  for (std::int64_t at : offsets) {
    ASSERT_EQ(files.seek(h, at, SeekOrigin::start), at);
    EXPECT_EQ(read_n(h, 512), content.substr(static_cast<std::size_t>(at), 512)) << at;
  }
  files.seek(h, 299 * 1000, SeekOrigin::start);
  // Only 1000 of the 2000 bytes asked for are left in the file.
  EXPECT_EQ(read_n(h, 2000), content.substr(299 * 1000));
}

TEST_F(DosFilesIo, ReadAheadSeesEveryWriteAndTruncateOfThisProcess) {
  int h = make("A.DAT", std::string(1000, 'a'));
  ASSERT_GE(h, 0);
  EXPECT_EQ(read_n(h, 10), std::string(10, 'a'));  // buffers the file
  // Through the same handle, ahead of the position.
  files.seek(h, 20, SeekOrigin::start);
  ASSERT_EQ(files.write(h, "XYZ", 3), 0);
  files.seek(h, 18, SeekOrigin::start);
  // The read starts two bytes before the change and ends two after it, so both the new bytes and
  // their old neighbours are checked. The reads at 499 and 598 work the same way.
  EXPECT_EQ(read_n(h, 7), "aaXYZaa");
  // Through a second open of the same file in this process.
  int other = files.open(dir / "A.DAT", kDefaultMode);
  // The deny_write of the first open does not keep this process from opening the file for writing
  // again.
  ASSERT_GE(other, 0);
  files.seek(other, 500, SeekOrigin::start);
  ASSERT_EQ(files.write(other, "QQ", 2), 0);
  files.seek(h, 499, SeekOrigin::start);
  EXPECT_EQ(read_n(h, 4), "aQQa");
  // Shortened, then lengthened past the old end.
  files.seek(other, 600, SeekOrigin::start);
  // Cuts the file at 600. The buffer may still hold the old bytes beyond that, so the read from
  // 598 must stop after two of them.
  ASSERT_EQ(files.write(other, "", 0), 0);
  files.seek(h, 598, SeekOrigin::start);
  EXPECT_EQ(read_n(h, 10), "aa");
  files.seek(other, 0, SeekOrigin::end);
  // END goes to 600 to 602, where the first handle once read a's; it must now see the new bytes
  // and the new end at 603.
  ASSERT_EQ(files.write(other, "END", 3), 0);
  files.seek(h, 598, SeekOrigin::start);
  EXPECT_EQ(read_n(h, 10), "aaEND");
}

// A store into the first page is in the file at once (another descriptor
// reads it from the cache), leaves the position, reaches this process's
// read-ahead buffer, and past the first page or after a truncation writes
// as a write does.
TEST_F(DosFilesIo, StoresInTheFirstPageAreInTheFileAtOnce) {
  // 5000 bytes reach past a first page of 4096, so there is room for stores on both sides of its
  // edge.
  int h = make("DATA.DAT", std::string(5000, '.'));
  ASSERT_GE(h, 5);
  EXPECT_EQ(read_n(h, 4), "....");  // the read-ahead buffer holds the start
  ASSERT_EQ(files.seek(h, 10, SeekOrigin::start), 10);
  ASSERT_EQ(files.store(h, 0, "HEAD", 4), 0);
  ASSERT_EQ(files.store(h, 4094, "ab", 2), 0);   // the page's last bytes
  ASSERT_EQ(files.store(h, 4095, "XY", 2), 0);   // across the page's end
  // The stores name their own offsets, so the position is still the 10 set before them.
  EXPECT_EQ(files.seek(h, 0, SeekOrigin::current), 10);
  std::string disk = read_file(dir / "DATA.DAT");
  EXPECT_EQ(disk.substr(0, 6), "HEAD..");
  // The store at 4095 put X over the b of the earlier one and Y into the next page, at 4096.
  EXPECT_EQ(disk.substr(4094, 3), "aXY");
  EXPECT_EQ(files.seek(h, 0, SeekOrigin::start), 0);
  EXPECT_EQ(read_n(h, 6), "HEAD..");
  // Cut to 2 bytes and stored again: the store beyond the end grows the file.
  ASSERT_EQ(files.seek(h, 2, SeekOrigin::start), 2);
  ASSERT_EQ(files.write(h, "", 0), 0);
  // Bytes 2 and 3 lie past the new end, so the store has to grow the file from 2 to 4 bytes.
  ASSERT_EQ(files.store(h, 0, "0123", 4), 0);
  // Read once while the handle is still open and again after the close, so neither a delay until
  // the close nor a change made by it would go unnoticed.
  EXPECT_EQ(read_file(dir / "DATA.DAT"), "0123");
  ASSERT_EQ(files.close(h), 0);
  EXPECT_EQ(read_file(dir / "DATA.DAT"), "0123");
}

TEST_F(DosFilesIo, AStoreNeedsAHandleOpenForWriting) {
  write_file(dir / "DATA.DAT", "abcdef");
  int h = files.open(dir / "DATA.DAT", mode::read | mode::deny_none);
  ASSERT_GE(h, 5);
  EXPECT_EQ(files.store(h, 0, "X", 1), -1);
  EXPECT_EQ(files.last_error(), 5);
  // 250 lies within the table's range but is not open, which gives 6, invalid handle. A handle
  // open only for reading gives 5, access denied.
  EXPECT_EQ(files.store(250, 0, "X", 1), -1);
  EXPECT_EQ(files.last_error(), 6);
  EXPECT_EQ(read_file(dir / "DATA.DAT"), "abcdef");
}

TEST_F(DosFilesIo, ADiscardedScratchFileIsClosedAndGone) {
  int h = files.create(dir / "CENSUS.W01");
  ASSERT_GE(h, 5);
  ASSERT_EQ(files.write(h, "runs", 4), 0);
  EXPECT_EQ(files.start_flush(h), 0);
  // One call both closes the handle and removes the file. The handle must not be used afterwards:
  // close, discard and start_flush then fail.
  EXPECT_EQ(files.discard(h, dir / "CENSUS.W01"), 0);
  EXPECT_FALSE(testing::exists(dir / "CENSUS.W01"));
  EXPECT_EQ(files.close(h), -1);  // the handle went with it
  EXPECT_EQ(files.last_error(), 6);
  EXPECT_EQ(files.discard(h, dir / "CENSUS.W01"), -1);
  EXPECT_EQ(files.start_flush(h), -1);
}

}  // namespace
}  // namespace kt::platform
