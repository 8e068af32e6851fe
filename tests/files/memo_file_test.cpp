// Memo texts in memo files: the block layout, the free-block chain, padding,
// and reading back with the trailing spaces restored.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/core/little_endian.h"
#include "files/memo_file.h"
#include "platform/dos_files.h"
#include "tests/support/scratch_dir.h"

namespace kt::files {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes to_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A memo file built byte by byte: header and `blocks` blocks, each with its
// next number and a text of one repeated letter.
struct MemoImage {
  // Number of the first free block; 0 means the chain is empty.
  std::uint32_t free_head = 0;
  std::vector<std::uint32_t> next;  // next number of block 1, 2, ...
  Bytes bytes() const {
    // Block n starts at byte 6 + 256 * (n - 1): a 6-byte header comes first, then blocks of a
    // 4-byte next number and 252 text bytes. Block 1 is filled with 'a', block 2 with 'b'.
    Bytes b(6 + 256 * next.size(), 0);
    le::put16(b, 0, 0x334D);
    le::put32(b, 2, free_head);
    for (std::size_t i = 0; i < next.size(); ++i) {
      le::put32(b, 6 + 256 * i, next[i]);
      for (std::size_t j = 4; j < 256; ++j) b[6 + 256 * i + j] = static_cast<std::uint8_t>('a' + i % 26);
    }
    return b;
  }
};

class MemoFileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // A test that opens twice must close the first handle itself, since open() overwrites handle_
    // and only the last one is closed here.
    if (handle_ >= 0) dos_.close(handle_);
  }
  void write_file(const Bytes& b) {
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  Bytes file() const {
    std::ifstream in(path_, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  int open() {
    handle_ = dos_.open(path_, platform::mode::read_write | platform::mode::deny_write);
    EXPECT_GE(handle_, 0);
    return handle_;
  }
  // Writes `text` as a new memo; returns the record link.
  std::uint32_t write(const Bytes& text) {
    // Starts as a value no test expects, so a link left unset cannot pass for 0, the link of a
    // blank memo.
    std::uint32_t link = 0xFFFFFFFF;
    // open() does not load header_, so the free head in the chain tests can reach write_memo only
    // from the file.
    EXPECT_EQ(write_memo(dos_, handle_, header_, text, link), 0);
    return link;
  }
  Bytes read(std::uint32_t link, std::size_t length, std::uint8_t status = 0x01, int expect = 0) {
    // Filled with 'x' so that a byte read_memo fails to set shows up in the comparison.
    Bytes text(length, 'x');
    EXPECT_EQ(read_memo(dos_, handle_, status, link, text), expect);
    return text;
  }
  static std::uint32_t next_of(const Bytes& f, std::uint32_t b) { return le::get32(f, 6 + 256 * (b - 1)); }
  static Bytes text_of(const Bytes& f, std::uint32_t b) {
    auto at = f.begin() + static_cast<std::ptrdiff_t>(6 + 256 * (b - 1) + 4);
    return Bytes(at, at + 252);
  }

  platform::DosFiles dos_;
  kt::testing::ScratchDir dir_{"kt_memo_"};
  std::string path_ = dir_.path("CENSUS.MEM");
  int handle_ = -1;
  MemoHeaderBytes header_{};
};

TEST_F(MemoFileTest, CreateWritesTheHeaderAlone) {
  ASSERT_EQ(create_memo_file(dos_, path_), 0);
  EXPECT_EQ(file(), (Bytes{0x4D, 0x33, 0, 0, 0, 0}));
  open();
  EXPECT_EQ(read_memo_header(dos_, handle_, header_), 0);
}

TEST_F(MemoFileTest, HeaderChecks) {
  // Right signature but two bytes short, so only the length can fail it; the second file has full
  // length and one wrong signature byte.
  write_file({0x4D, 0x33, 0, 0});
  open();
  EXPECT_EQ(read_memo_header(dos_, handle_, header_), memo_invalid);
  dos_.close(handle_);
  write_file({0x43, 0x33, 0, 0, 0, 0});
  open();
  EXPECT_EQ(read_memo_header(dos_, handle_, header_), memo_invalid);
}

TEST_F(MemoFileTest, TrailingSpacesAreStoredAsZerosAndReadBackAsSpaces) {
  ASSERT_EQ(create_memo_file(dos_, path_), 0);
  open();
  std::string s;
  for (int i = 0; i < 180; ++i) s.push_back(static_cast<char>('A' + i % 26));
  Bytes text = to_bytes(s + std::string(20, ' '));
  EXPECT_EQ(write(text), 1u);
  Bytes f = file();
  ASSERT_EQ(f.size(), 6u + 256);
  EXPECT_EQ(next_of(f, 1), 0u);
  Bytes want = to_bytes(s);
  // 180 letters, then 72 zeros: 20 for the trailing spaces and 52 for the part of the block beyond
  // the memo.
  want.resize(252, 0);
  EXPECT_EQ(text_of(f, 1), want);
  EXPECT_EQ(read(1, 200), text);
}

TEST_F(MemoFileTest, AllBlankMemoWritesNoBlock) {
  ASSERT_EQ(create_memo_file(dos_, path_), 0);
  open();
  EXPECT_EQ(write(Bytes(200, ' ')), 0u);
  EXPECT_EQ(file().size(), 6u);
  EXPECT_EQ(read(0, 200), Bytes(200, ' '));
}

TEST_F(MemoFileTest, DeletedSlotReadsAsSpacesWithoutTouchingTheFile) {
  write_file({0x4D, 0x33, 0, 0, 0, 0});  // block 5 does not exist
  open();
  // Status 0x10 marks the deleted slot. If link 5 were followed, it would lie beyond the file and
  // give memo_invalid instead of 0.
  EXPECT_EQ(read(5, 200, 0x10), Bytes(200, ' '));
}

TEST_F(MemoFileTest, PartialBlockAtTheEndIsPaddedBeforeTheNextBlock) {
  Bytes img = MemoImage{0, {0}}.bytes();
  // Ten stray bytes begin block 2, so 246 zeros must fill it up and the memo goes to block 3.
  img.insert(img.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  write_file(img);
  open();
  EXPECT_EQ(write(to_bytes("REMARK")), 3u);
  Bytes f = file();
  ASSERT_EQ(f.size(), 6u + 3 * 256);
  EXPECT_EQ(Bytes(f.begin() + 6 + 256, f.begin() + 6 + 256 + 10), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(Bytes(f.begin() + 6 + 256 + 10, f.begin() + 6 + 512), Bytes(246, 0));
  EXPECT_EQ(next_of(f, 3), 0u);
  Bytes want = to_bytes("REMARK");
  want.resize(252, 0);
  EXPECT_EQ(text_of(f, 3), want);
}

TEST_F(MemoFileTest, ConsecutiveNewBlocksChainToTheFollowingNumber) {
  write_file(MemoImage{0, {0, 0}}.bytes());
  open();
  // 600 bytes take 252 + 252 + 96, three blocks, added after blocks 1 and 2 as 3, 4 and 5.
  Bytes text(600, 'q');
  EXPECT_EQ(write(text), 3u);
  Bytes f = file();
  ASSERT_EQ(f.size(), 6u + 5 * 256);
  EXPECT_EQ(next_of(f, 3), 4u);
  EXPECT_EQ(next_of(f, 4), 5u);
  EXPECT_EQ(next_of(f, 5), 0u);
  EXPECT_EQ(read(3, 600), text);
}

// Blocks 1..9 with the free chain 9 -> 4 -> 0.
MemoImage chain_9_4() {
  MemoImage m;
  m.free_head = 9;
  // Entry i belongs to block i + 1, so the 4 in the last place is block 9's next number.
  m.next = {0, 0, 0, 0, 0, 0, 0, 0, 4};
  return m;
}

TEST_F(MemoFileTest, ThreeBlockMemoUsesTheFreeChainThenTheEnd) {
  write_file(chain_9_4().bytes());
  open();
  Bytes text(600, 'z');
  EXPECT_EQ(write(text), 9u);
  Bytes f = file();
  ASSERT_EQ(f.size(), 6u + 10 * 256);
  // Both free blocks are used, so the head drops to 0. Block 9 keeps its next number 4, and block
  // 4's changes from 0 to the new block 10.
  EXPECT_EQ(le::get32(f, 2), 0u);
  EXPECT_EQ(next_of(f, 9), 4u);
  EXPECT_EQ(next_of(f, 4), 10u);
  EXPECT_EQ(next_of(f, 10), 0u);
  Bytes last(600 - 504, 'z');
  last.resize(252, 0);
  EXPECT_EQ(text_of(f, 10), last);
  EXPECT_EQ(read(9, 600), text);
}

TEST_F(MemoFileTest, OneBlockMemoTakesTheChainHead) {
  write_file(chain_9_4().bytes());
  open();
  EXPECT_EQ(write(to_bytes("ONE")), 9u);
  Bytes f = file();
  EXPECT_EQ(f.size(), 6u + 9 * 256);
  // The head moves on to block 4, and block 9's next number is cleared; left at 4, it would tie
  // the memo to a block that is still free.
  EXPECT_EQ(le::get32(f, 2), 4u);
  EXPECT_EQ(next_of(f, 9), 0u);
  EXPECT_EQ(next_of(f, 4), 0u);
  EXPECT_EQ(read(9, 200), to_bytes("ONE" + std::string(197, ' ')));
}

TEST_F(MemoFileTest, ReadStopsAtTheMemoLengthAndAtTheEndOfTheChain) {
  // Block 1 chains to block 2; a 300-byte memo takes 252 + 48 bytes.
  write_file(MemoImage{0, {2, 0}}.bytes());
  open();
  Bytes want(252, 'a');
  want.resize(300, 'b');
  EXPECT_EQ(read(1, 300), want);
  // A chain that ends before the memo length leaves the rest spaces.
  Bytes shorter(252, 'b');
  shorter.resize(600, ' ');
  EXPECT_EQ(read(2, 600), shorter);
}

TEST_F(MemoFileTest, LinkBeyondTheFileIsAnInvalidMemoFile) {
  write_file(MemoImage{0, {0, 0}}.bytes());
  open();
  // Two blocks end at byte 518, just where block 3 would start.
  read(3, 200, 0x01, memo_invalid);
  // A short last block is no better.
  Bytes img = MemoImage{0, {0, 0}}.bytes();
  // Block 2 lacks only its last byte, which lies past the 200 bytes asked for, yet the read must
  // fail: a block has to be whole.
  img.resize(img.size() - 1);
  dos_.close(handle_);
  write_file(img);
  open();
  read(2, 200, 0x01, memo_invalid);
}

}  // namespace
}  // namespace kt::files
