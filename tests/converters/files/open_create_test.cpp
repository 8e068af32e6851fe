// CREATE and OPEN: the files CREATE leaves, the checks OPEN makes against the
// declaration, and which failures OPEN returns and which halt.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "converters/common/declarations_profile.h"
#include "runtime/core/little_endian.h"
#include "tests/files/harness.h"
#include "runtime/core/std_date.h"

namespace kt::files {
namespace {

using testing::Harness;
using testing::halt_of;
using testing::read_bytes;
using testing::write_bytes;
using testing::Halt;

// The clock of the harness stands still, so the change stamp can be compared exactly. The new file
// is the bare 193-byte head, and the first ADD makes it one 68-byte slot longer: 193 + 68 = 261.
TEST(Create, NewProfileIsItsHeadThenOneRecordLonger) {
  Harness h;
  auto pfd = h.file(converters::PFD(), "PROFILE");
  h.engine->CREATE(*pfd);
  ASSERT_EQ(h.core->error_code(), 0);
  EXPECT_TRUE(pfd->fcb.is_open());
  auto b = read_bytes(h.path("PROFILE.DAT"));
  ASSERT_EQ(b.size(), 193u);
  DataHeader hdr = DataHeader::decode(b);
  EXPECT_EQ(hdr.signature, data_signature);
  // 0x80 is the create bit, the only attribute this declaration puts in the header.
  EXPECT_EQ(hdr.attributes, 0x0080);
  EXPECT_EQ(hdr.record_count, 0u);
  EXPECT_EQ(hdr.deleted_count, 0u);
  EXPECT_EQ(hdr.last_record, 0u);
  EXPECT_EQ(hdr.first_record, 0u);
  EXPECT_EQ(hdr.free_head, 0u);
  // Record 1 will start right behind the head, so in an empty file the data offset equals the file
  // size.
  EXPECT_EQ(hdr.data_offset, 193u);
  EXPECT_EQ(hdr.record_length, 68);
  EXPECT_EQ(hdr.prefix, "PFD");
  EXPECT_EQ(hdr.recovery, 0u);
  // 22 December 2026, 10:30:15.50.
  EXPECT_EQ(hdr.change_date, static_cast<std::uint32_t>(std_date(12, 22, 2026)));
  EXPECT_EQ(hdr.change_time, static_cast<std::uint32_t>(std_time(10, 30, 15, 50)));

  h.engine->ADD(*pfd);
  ASSERT_EQ(h.core->error_code(), 0);
  b = read_bytes(h.path("PROFILE.DAT"));
  ASSERT_EQ(b.size(), 261u);
  hdr = DataHeader::decode(b);
  EXPECT_EQ(hdr.record_count, 1u);
  EXPECT_EQ(hdr.last_record, 1u);
  EXPECT_EQ(hdr.first_record, 1u);
  EXPECT_EQ(b[193], 0x01);                        // status
  // A slot is a status byte, a 4-byte link and then the data, which is why the record's first
  // field begins at 193 + 5 = 198.
  EXPECT_EQ(le::get32(b, 194), 0u);               // link
  EXPECT_EQ(b[198], ' ');                         // blank DATA_PATH
  EXPECT_EQ(b[198 + 62], 0);                      // OPENED 0
  EXPECT_EQ(pfd->fcb.current, 1u);
}

TEST(Create, DataProfileHasItsHeadAndTwoEmptyKeyFiles) {
  Harness h;
  auto prd = h.file(converters::PRD(), "DATAPRO");
  h.engine->CREATE(*prd);
  ASSERT_EQ(h.core->error_code(), 0);
  EXPECT_EQ(read_bytes(h.path("DATAPRO.DAT")).size(), 216u);
  struct Expect {
    const char* name;
    std::uint8_t capacity, entry_size;
  };
  // Entry sizes are the key lengths 8 and 25 plus 4 bytes for the record number. Each file is a
  // 512-byte header block followed by one empty root node.
  for (auto e : {Expect{"DATAPRO.K01", 41, 12}, Expect{"DATAPRO.K02", 17, 29}}) {
    auto k = read_bytes(h.path(e.name));
    ASSERT_EQ(k.size(), 1024u) << e.name;
    KeyHeader kh = KeyHeader::decode(k);
    EXPECT_EQ(kh.root, 1u);
    EXPECT_EQ(kh.entry_count, 0u);
    EXPECT_EQ(kh.node_count, 1u);
    // With a single node, the root is also the last leaf and the depth is 1.
    EXPECT_EQ(kh.last_leaf, 1u);
    EXPECT_EQ(kh.last_record, 0u);
    EXPECT_EQ(kh.first_record, 0u);
    EXPECT_EQ(kh.attr, 0x60);
    EXPECT_EQ(kh.capacity, e.capacity);
    EXPECT_EQ(kh.components, 1);
    EXPECT_EQ(kh.entry_size, e.entry_size);
    EXPECT_EQ(kh.depth, 1);
    // Covers the unused rest of the header block and the whole root node, whose count and links
    // must start at zero.
    for (std::size_t i = KeyHeader::size; i < k.size(); ++i) ASSERT_EQ(k[i], 0) << e.name << " byte " << i;
  }
  EXPECT_TRUE(prd->keys[0].open);
  EXPECT_TRUE(prd->keys[1].open);
}

// CREATE does not compare the old file with the declaration as OPEN would; it replaces it. A size
// of 193 shows that nothing of the two old records trails the new head.
TEST(Create, OverAnExistingFileLeavesAnEmptyFileOfTheNewLayoutOpen) {
  Harness h;
  write_bytes(h.path("PROFILE.DAT"), testing::data_file_image(converters::PFS(), {{1, 0, "C:\\KT"}, {1, 0, "X"}}));
  auto pfd = h.file(converters::PFD(), "PROFILE");
  h.engine->CREATE(*pfd);
  ASSERT_EQ(h.core->error_code(), 0);
  EXPECT_TRUE(pfd->fcb.is_open());
  EXPECT_EQ(read_bytes(h.path("PROFILE.DAT")).size(), 193u);
  EXPECT_EQ(h.engine->RECORDS(*pfd), 0u);
}

TEST(Create, NeedsTheCreateBitAndAValidName) {
  Harness h;
  // Passing 0 leaves out the create bit, so CREATE returns 54 before any file appears on disk.
  auto f = h.file(testing::small_decl(0), "NOCREATE");
  h.engine->CREATE(*f);
  EXPECT_EQ(h.core->error_code(), 54);
  EXPECT_FALSE(testing::exists(h.path("NOCREATE.DAT")));
  // K01 is an extension that key files use, so a data file may not take it. K10 below is accepted.
  auto g = h.file(testing::small_decl(), "DATA.K01");
  h.engine->CREATE(*g);
  EXPECT_EQ(h.core->error_code(), 66);
  auto k = h.file(testing::small_decl(), "DATA.K10");
  h.engine->CREATE(*k);
  EXPECT_EQ(h.core->error_code(), 0);
  EXPECT_TRUE(testing::exists(h.path("DATA.K10")));
}

// The refusal is a halt that names the log, not the data file, and it comes before the data file
// is made.
TEST(Create, RefusedWhileATransactionLogLiesBesideTheFile) {
  Harness h;
  write_bytes(h.path("PROFILE.LOG"), {0});
  auto pfd = h.file(converters::PFD(), "PROFILE");
  Halt halt = halt_of([&] { h.engine->CREATE(*pfd); });
  EXPECT_EQ(halt.code, 59);
  EXPECT_EQ(halt.text, h.path("PROFILE.LOG"));
  EXPECT_FALSE(testing::exists(h.path("PROFILE.DAT")));
}

TEST(Create, MemoFileGetsItsHeader) {
  Harness h;
  FileDecl d = testing::small_decl(fattr::create | fattr::memo);
  // The memo length goes into the data file's header, while the memo file itself starts as a
  // 6-byte header with no memo data.
  d.memo_length = 200;
  auto f = h.file(d, "CENSUS");
  h.engine->CREATE(*f);
  ASSERT_EQ(h.core->error_code(), 0);
  EXPECT_EQ(read_bytes(h.path("CENSUS.MEM")), (testing::Bytes{0x4D, 0x33, 0, 0, 0, 0}));
  EXPECT_EQ(DataHeader::decode(read_bytes(h.path("CENSUS.DAT"))).memo_length, 200);
}

// Files written under another declaration than the one opening them.
class OpenChecks : public ::testing::Test {
 protected:
  // The files are left closed and on disk, so each test can open them through a FileVar of its
  // own.
  void SetUp() override {
    auto prs = h.file(converters::PRS(), "DATAPRO");
    h.engine->CREATE(*prs);
    ASSERT_EQ(h.core->error_code(), 0);
    h.engine->CLOSE(*prs);
  }
  Harness h;
};

// This halt leaves nothing in the table, unlike a halt that comes while the keys are being opened.
TEST_F(OpenChecks, RecordLengthOfAnotherLayoutHaltsWithThePath) {
  auto prd = h.file(converters::PRD(), "DATAPRO");
  Halt halt = halt_of([&] { h.engine->OPEN(*prd); });
  EXPECT_EQ(halt.code, 47);
  EXPECT_EQ(halt.text, h.path("DATAPRO.DAT"));
  EXPECT_FALSE(prd->fcb.is_open());
  EXPECT_TRUE(h.engine->table().entries().empty());
}

// The same failure has two outcomes. An explicit OPEN returns the code for the program to test,
// while a statement such as SET that opens the file on its own halts and names the missing key
// file.
TEST_F(OpenChecks, MissingKeyFileIsReturnedByOpenAndHaltsAnImplicitOpen) {
  std::remove(h.path("DATAPRO.K02").c_str());
  auto prs = h.file(converters::PRS(), "DATAPRO");
  h.engine->OPEN(*prs);
  EXPECT_EQ(h.core->error_code(), 46);
  EXPECT_FALSE(prs->fcb.is_open());
  // The first key's file exists, but it must not stay open once the second has failed.
  EXPECT_FALSE(prs->keys[0].open);
  EXPECT_TRUE(h.engine->table().entries().empty());
  Halt halt = halt_of([&] { h.engine->SET(*prs); });
  EXPECT_EQ(halt.code, 46);
  EXPECT_EQ(halt.text, h.path("DATAPRO.K02"));
}

TEST_F(OpenChecks, TwoDeclarationsOnOnePathGive51) {
  auto a = h.file(converters::PRS(), "DATAPRO");
  // The lower case and the written extension still resolve to the same path as DATAPRO, so the
  // second FileVar collides with the first.
  auto b = h.file(converters::PRS(), "datapro.dat");
  h.engine->OPEN(*a);
  ASSERT_EQ(h.core->error_code(), 0);
  h.engine->OPEN(*b);
  EXPECT_EQ(h.core->error_code(), 51);
  EXPECT_FALSE(b->fcb.is_open());
  EXPECT_TRUE(a->fcb.is_open());
  // Opening a FileVar that is already open gives the same 51 and leaves it open.
  h.engine->OPEN(*a);
  EXPECT_EQ(h.core->error_code(), 51);
  EXPECT_TRUE(a->fcb.is_open());
}

// The code is 37 both for a file that was never opened and for one closed twice.
TEST_F(OpenChecks, CloseOfAClosedFileGives37) {
  auto a = h.file(converters::PRS(), "DATAPRO");
  h.engine->CLOSE(*a);
  EXPECT_EQ(h.core->error_code(), 37);
  h.engine->OPEN(*a);
  h.engine->CLOSE(*a);
  EXPECT_EQ(h.core->error_code(), 0);
  EXPECT_TRUE(h.engine->table().entries().empty());
  h.engine->CLOSE(*a);
  EXPECT_EQ(h.core->error_code(), 37);
}

TEST_F(OpenChecks, ReadOnlyFileOpensWith67AndAnImplicitOpenHalts) {
  // The mode bits stop writing for an ordinary user only; root passes them, so this test depends
  // on who runs it.
  for (const char* n : {"DATAPRO.DAT", "DATAPRO.K01", "DATAPRO.K02"}) ::chmod(h.path(n).c_str(), 0444);
  auto a = h.file(converters::PRS(), "DATAPRO");
  h.engine->OPEN(*a);
  // Here a nonzero code does not mean the open failed: the file is open, but read-only. Callers
  // have to tell 67 apart from the codes that leave it closed.
  EXPECT_EQ(h.core->error_code(), 67);
  EXPECT_TRUE(a->fcb.is_open());
  EXPECT_TRUE(a->fcb.is_read_only());
  EXPECT_EQ(h.engine->RECORDS(*a), 0u);
  // The file has to be closed again, or SET would find it open and have nothing to open
  // implicitly.
  h.engine->CLOSE(*a);
  Halt halt = halt_of([&] { h.engine->SET(*a); });
  EXPECT_EQ(halt.code, 67);
  EXPECT_EQ(halt.text, h.path("DATAPRO.DAT"));
}

// The keys of a read-only data file open read-only too; a halt while they
// open lists the data file with its read-only mark.
TEST_F(OpenChecks, KeyHaltDuringAReadOnlyOpenListsTheReadOnlyMark) {
  auto k1 = read_bytes(h.path("DATAPRO.K01"));
  // Flipping bit 4, the duplicates flag, makes the first key disagree with its declaration. The
  // patch comes before chmod because it needs to write the file.
  k1[KeyHeader::off_attr] ^= 0x10;
  write_bytes(h.path("DATAPRO.K01"), k1);
  for (const char* n : {"DATAPRO.DAT", "DATAPRO.K01", "DATAPRO.K02"}) ::chmod(h.path(n).c_str(), 0444);
  auto a = h.file(converters::PRS(), "DATAPRO");
  Halt halt = halt_of([&] { h.engine->OPEN(*a); });
  EXPECT_EQ(halt.code, 42);
  EXPECT_EQ(halt.text, h.path("DATAPRO.K01"));
  const auto lines = h.engine->table().listing();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].kind, "FILE");
  // The first column would hold O for a fully open file, as in DumpListingShowsTheOpenFiles. Here
  // the open was cut short, so only the R in the third column is set.
  EXPECT_EQ(lines[0].flags, "  R");
}

TEST_F(OpenChecks, MissingFileIsReturnedAsDosError2) {
  auto a = h.file(converters::PRS(), "NOFILE");
  h.engine->OPEN(*a);
  EXPECT_EQ(h.core->error_code(), 2);
  // An implicit open turns the returned code into a halt that carries the full path with its
  // extension.
  Halt halt = halt_of([&] { h.engine->SET(*a); });
  EXPECT_EQ(halt.code, 2);
  EXPECT_EQ(halt.text, h.path("NOFILE.DAT"));
}

// Header patches and the failure each gives at OPEN.
struct HeaderCase {
  const char* name;
  // Byte position in DATAPRO.DAT, also for the case whose failure names a key file.
  std::size_t offset;
  std::uint8_t value;
  int code;
  // True if OPEN halts with the code, false if it returns it.
  bool halts;
  // The file the halt text must name; not looked at when halts is false.
  const char* named = "DATAPRO.DAT";
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class HeaderMismatch : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderMismatch, IsReportedAsItShould) {
  const auto& c = GetParam();
  Harness h;
  auto prs = h.file(converters::PRS(), "DATAPRO");
  h.engine->CREATE(*prs);
  h.engine->CLOSE(*prs);
  auto b = read_bytes(h.path("DATAPRO.DAT"));
  b[c.offset] = c.value;
  write_bytes(h.path("DATAPRO.DAT"), b);
  // Both kinds of failure run through halt_of, so a returned one shows as halt code -1 with the
  // error code set in the core.
  Halt halt = halt_of([&] { h.engine->OPEN(*prs); });
  if (c.halts) {
    EXPECT_EQ(halt.code, c.code);
    EXPECT_EQ(halt.text, h.path(c.named));
  } else {
    EXPECT_EQ(halt.code, -1);
    EXPECT_EQ(h.core->error_code(), c.code);
  }
  EXPECT_FALSE(prs->fcb.is_open());
  // Compared with the patched bytes: an OPEN that fails must not write to the header.
  EXPECT_EQ(testing::read_bytes(h.path("DATAPRO.DAT")), b);
}

// The attribute cases keep the create bit 0x80 and add one bit each; only 0x10 is returned instead
// of halting. The key descriptions start at 85 + 54 = 139 with the length at byte 18 of each, so
// KeyLength changes the first key's 8 to 9.
INSTANTIATE_TEST_SUITE_P(
    All, HeaderMismatch,
    ::testing::Values(HeaderCase{"Signature", 0, 0x44, 36, true}, HeaderCase{"OwnerKeyed", 2, 0x82, 47, true},
                      HeaderCase{"Refused", 2, 0x90, 27, false}, HeaderCase{"MemoBit", 2, 0x88, 47, true},
                      HeaderCase{"ReclaimBit", 2, 0xA0, 47, true}, HeaderCase{"KeyCount", 4, 1, 47, true},
                      HeaderCase{"KeyLength", 85 + 54 + 18, 9, 42, true, "DATAPRO.K01"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Open, KeyLengthMismatchNamesTheKeyFile) {
  Harness h;
  auto prs = h.file(converters::PRS(), "DATAPRO");
  h.engine->CREATE(*prs);
  h.engine->CLOSE(*prs);
  auto b = read_bytes(h.path("DATAPRO.DAT"));
  // The second key's description starts 25 bytes after the first, and byte 17 holds its attribute.
  // The key file is untouched; the data file's own copy disagrees, yet the halt names the key
  // file.
  b[85 + 54 + 25 + 17] = 0x70;  // DESC_KEY: duplicates flag set on disk
  write_bytes(h.path("DATAPRO.DAT"), b);
  Halt halt = halt_of([&] { h.engine->OPEN(*prs); });
  EXPECT_EQ(halt.code, 42);
  EXPECT_EQ(halt.text, h.path("DATAPRO.K02"));
}

TEST(Open, CreateBitIsRepairedToTheDeclarations) {
  Harness h;
  auto f = h.file(testing::small_decl(), "SMALL");
  h.engine->CREATE(*f);
  h.engine->CLOSE(*f);
  auto b = read_bytes(h.path("SMALL.DAT"));
  b[2] = 0x40;  // create bit clear, an unexamined bit set
  write_bytes(h.path("SMALL.DAT"), b);
  h.engine->OPEN(*f);
  ASSERT_EQ(h.core->error_code(), 0);
  auto after = read_bytes(h.path("SMALL.DAT"));
  // 0x40 with the create bit 0x80 added gives 0xC0, so the other bit survives the repair. The
  // change stamp is not renewed either, as the comparison of the whole file shows.
  EXPECT_EQ(le::get16(after, 2), 0x00C0);
  b[2] = 0xC0;
  EXPECT_EQ(after, b);  // nothing else rewritten
}

TEST(Open, MemoFileIsCheckedAndAMissingOneReportedPerProgram) {
  for (auto info : {ProgramInfo::uplift67(), ProgramInfo::uplift60()}) {
    Harness h(info);
    FileDecl d = testing::small_decl(fattr::create | fattr::memo);
    d.memo_length = 200;
    auto f = h.file(d, "CENSUS");
    h.engine->CREATE(*f);
    ASSERT_EQ(h.core->error_code(), 0);
    EXPECT_GE(f->memo_control.handle, 0);
    h.engine->CLOSE(*f);
    // The second marker byte differs from the 0x33 that CREATE writes, so the memo file exists but
    // is not accepted.
    write_bytes(h.path("CENSUS.MEM"), {0x4D, 0x34, 0, 0, 0, 0});
    h.engine->OPEN(*f);
    EXPECT_EQ(h.core->error_code(), 60);
    std::remove(h.path("CENSUS.MEM").c_str());
    // No CLOSE is needed between the two attempts, because the failed OPEN has already closed
    // everything.
    h.engine->OPEN(*f);
    // The code for a missing memo file depends on the program, so it is taken from its
    // ProgramInfo.
    EXPECT_EQ(h.core->error_code(), info.missing_memo_code);
    EXPECT_FALSE(f->fcb.is_open());
    EXPECT_TRUE(h.engine->table().entries().empty());
  }
}

TEST(Open, DumpListingShowsTheOpenFiles) {
  Harness h;
  auto prd = h.file(converters::PRD(), "DATAPRO");
  h.engine->CREATE(*prd);
  auto lines = h.engine->table().listing();
  // The data file comes first, then its keys in declaration order. CREATE leaves them all open, so
  // no OPEN is needed here.
  ASSERT_EQ(lines.size(), 3u);
  // The program gives this listing to the dump report.
  EXPECT_NE(h.core->system_report().find("OPEN FILES:\r\n"), std::string::npos);
  EXPECT_NE(h.core->system_report().find(h.path("DATAPRO.K02")), std::string::npos);
  EXPECT_EQ(lines[0].kind, "FILE");
  EXPECT_EQ(lines[0].flags, "O  ");
  EXPECT_EQ(lines[0].path, h.path("DATAPRO.DAT"));
  EXPECT_EQ(lines[1].kind, "KEY");
  EXPECT_EQ(lines[2].path, h.path("DATAPRO.K02"));
}

}  // namespace
}  // namespace kt::files
