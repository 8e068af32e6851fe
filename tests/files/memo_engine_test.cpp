// Memos through the file statements: APPEND writes each record's memo and
// its link, NEXT reads it back, and a link beyond the memo file halts NEXT.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/core/little_endian.h"
#include "files/memo_engine.h"
#include "tests/files/harness.h"

namespace kt::files {
namespace {

using testing::Bytes;
using testing::Harness;

// With a 200-byte memo every text fits one block, whose text part holds 252 bytes, so a record
// takes one block or none.
FileDecl memo_decl() {
  FileDecl d = testing::small_decl(fattr::create | fattr::memo);
  d.memo_length = 200;
  return d;
}

// Blanks the whole buffer first, so a short text leaves no tail of the one before it. The text
// must not be longer than the memo, as std::copy checks no bounds.
void set_memo(FileVar& f, const std::string& text) {
  std::fill(f.memo.begin(), f.memo.end(), ' ');
  std::copy(text.begin(), text.end(), f.memo.begin());
}

std::string memo_text(const FileVar& f) { return std::string(f.memo.begin(), f.memo.end()); }

class MemoEngineTest : public ::testing::Test {
 protected:

  // Appends three records: a one-block memo, a blank memo, a memo whose
  // trailing spaces are not stored.
  FileVar* three_records() {
    FileVar* f = h.file(memo_decl(), "CENSUS");
    h.engine->CREATE(*f);
    EXPECT_EQ(h.core->error_code(), 0);
    EXPECT_EQ(testing::read_bytes(h.path("CENSUS.MEM")), (Bytes{0x4D, 0x33, 0, 0, 0, 0}));
    for (const char* memo : {"FIRST REMARK", "", "THIRD"}) {
      set_memo(*f, memo);
      h.engine->APPEND(*f);
      EXPECT_EQ(h.core->error_code(), 0);
    }
    return f;
  }
  // Reads the link from the data file on disk. Records count from 1: record 3 starts two record
  // lengths after the data offset. A record of 0 would wrap the unsigned subtraction.
  std::uint32_t link_of(std::uint32_t record) {
    Bytes d = testing::read_bytes(h.path("CENSUS.DAT"));
    std::size_t at = data_offset_of(memo_decl()) + (record - 1) * memo_decl().record_length();
    return le::get32(d, at + record::off_link);
  }

  Harness h;
};

TEST_F(MemoEngineTest, AppendWritesMemosAndNextReadsThemBack) {
  FileVar* f = three_records();
  EXPECT_EQ(link_of(1), 1u);
  EXPECT_EQ(link_of(2), 0u);
  // The blank memo took no block and has link 0, so the third memo gets block 2, not 3.
  EXPECT_EQ(link_of(3), 2u);
  EXPECT_EQ(testing::read_bytes(h.path("CENSUS.MEM")).size(), 6u + 2 * 256);
  h.engine->SET(*f);
  for (const char* memo : {"FIRST REMARK", "", "THIRD"}) {
    // Puts other text in the buffer, so that NEXT must replace all of it, even for the blank memo.
    set_memo(*f, "LEFT OVER");
    h.engine->NEXT(*f);
    ASSERT_EQ(h.core->error_code(), 0);
    EXPECT_EQ(memo_text(*f), memo + std::string(200 - std::string(memo).size(), ' '));
  }
}

TEST_F(MemoEngineTest, LinkBeyondTheMemoFileHaltsNext) {
  FileVar* f = three_records();
  h.engine->CLOSE(*f);
  Bytes memo = testing::read_bytes(h.path("CENSUS.MEM"));
  memo.resize(6 + 256);  // block 2, the third record's memo, is gone
  testing::write_bytes(h.path("CENSUS.MEM"), memo);
  h.engine->SET(*f);
  // Records 1 and 2 still read: block 1 is intact and link 0 needs no block. Record 3 asks for
  // block 2, which would start at byte 262, where the file now ends.
  h.engine->NEXT(*f);
  h.engine->NEXT(*f);
  auto halt = testing::halt_of([&] { h.engine->NEXT(*f); });
  EXPECT_EQ(halt.code, 60);
  EXPECT_NE(halt.text.find("CENSUS.MEM"), std::string::npos);
}

struct OpenCase {
  const char* name;
  ProgramInfo (*program)();
  Bytes memo;  // the memo file's bytes; empty: no memo file
  int code;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class MemoOpenTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(MemoOpenTest, OpenChecksTheMemoFile) {
  const auto& c = GetParam();
  Harness h(c.program());
  FileVar* f = h.file(memo_decl(), "CENSUS");
  h.engine->CREATE(*f);
  h.engine->CLOSE(*f);
  // Empty bytes mean no file at all, so this table cannot express a memo file of zero length.
  if (c.memo.empty()) {
    std::filesystem::remove(h.path("CENSUS.MEM"));
  } else {
    testing::write_bytes(h.path("CENSUS.MEM"), c.memo);
  }
  h.engine->OPEN(*f);
  EXPECT_EQ(h.core->error_code(), c.code);
  // A refused memo file must leave the data file closed too.
  EXPECT_EQ(f->fcb.is_open(), c.code == 0);
}

// A missing memo file gives 73 under uplift67 but 2 under uplift60; the last two cases spoil the
// signature and the length separately.
INSTANTIATE_TEST_SUITE_P(
    Programs, MemoOpenTest,
    ::testing::Values(OpenCase{"Good", &ProgramInfo::uplift67, {0x4D, 0x33, 0, 0, 0, 0}, 0},
                      OpenCase{"Missing67", &ProgramInfo::uplift67, {}, 73},
                      OpenCase{"Missing60", &ProgramInfo::uplift60, {}, 2},
                      OpenCase{"WrongSignature", &ProgramInfo::uplift67, {0x43, 0x33, 0, 0, 0, 0}, 60},
                      OpenCase{"ShortHeader", &ProgramInfo::uplift67, {0x4D, 0x33, 0}, 60}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kt::files
