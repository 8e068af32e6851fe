// The bytes of the procedure entries, records and table headers.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/procs/layout.h"

namespace kt::procs {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Pins down the byte layout of procedure entries, records and table headers by comparing encoded
// structures with literal bytes and reading them back. Decoding is also tried on input of the
// wrong kind or length, which has to give an empty result instead of a partly filled one. The
// helper copies fixed-size arrays into a vector so that they can be compared with those literals.
template <std::size_t N>
Bytes bytes(const std::array<std::uint8_t, N>& a) {
  return {a.begin(), a.end()};
}

TEST(ProcedureLayout, EntriesCarryTheirOffsetsHighByteFirst) {
  // The three-byte offset is stored as high, low, middle: 0x012345 becomes 01 45 23. The two-byte
  // handle has its low byte first, so 0x8010 becomes 10 80.
  EXPECT_EQ(bytes(ProcedureEntry{0x012345, 0x8010}.encode()), (Bytes{7, 0xFF, 0xFF, 0x01, 0x45, 0x23, 0x10, 0x80}));
  EXPECT_EQ(bytes(SourceModuleEntry{2, 0x000140}.encode()), (Bytes{1, 2, 0x00, 0x40, 0x01, 0xFF, 0xFF, 0}));
  auto e = ProcedureEntry::decode(ProcedureEntry{0x012345, 0x8010}.encode());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->record_offset, 0x012345u);
  EXPECT_EQ(e->source_module, 0x8010);
  // These are the bytes of the source module entry above. Their first byte is 1 where a procedure
  // entry has 7, so decoding refuses them.
  Bytes not_a_procedure{1, 2, 0x00, 0x40, 0x01, 0xFF, 0xFF, 0};
  EXPECT_FALSE(ProcedureEntry::decode(not_a_procedure));
}

TEST(ProcedureLayout, NamesAreZeroFilledToThirteenBytes) {
  auto r = SourceModuleRecord{"UPLIFT67.SRC"}.encode();
  EXPECT_EQ(std::string(r.begin(), r.begin() + 12), "UPLIFT67.SRC");
  // One zero ends the 12-character name in its 13 bytes, and the four bytes after it are zero as
  // well.
  EXPECT_EQ(Bytes(r.begin() + 12, r.end()), Bytes(5, 0));
  auto p = ProcedureRecord{"CONV_DATAPRO_AND_MORE", 0, 3}.encode();
  EXPECT_EQ(std::string(p.begin(), p.begin() + 12), "CONV_DATAPRO");  // at most 12 characters
  EXPECT_EQ(p[12], 0);
  EXPECT_EQ(ProcedureRecord::decode(p)->module_number, 3u);
}

TEST(ProcedureLayout, TableHeaderListsTheParameters) {
  ProcedureTableHeader none;
  none.own_handle = 0x8010;
  // Without parameters the count is 0, the flags offset is filled with FF and no handles follow.
  EXPECT_EQ(none.encode(), (Bytes{4, 0x10, 0x80, 0, 0xFF, 0xFF, 0xFF}));
  ProcedureTableHeader two;
  two.table_kind = ProcedureTableHeader::function_kind;
  two.own_handle = 0x8018;
  two.flags_offset = 0x20;
  two.parameter_handles = {0x0B, 0x10};
  Bytes b = two.encode();
  // Seven fixed bytes and two handles of two bytes make 11, so removing one byte below leaves a
  // header that is too short.
  EXPECT_EQ(b, (Bytes{5, 0x18, 0x80, 2, 0x00, 0x20, 0x00, 0x0B, 0x00, 0x10, 0x00}));
  auto view = ProcedureTableView::of(b);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->parameter_count(), 2u);
  EXPECT_EQ(view->flags_offset(), 0x20u);
  EXPECT_EQ(view->parameter(1), 0x0B);
  EXPECT_EQ(view->parameter(2), 0x10);
  b.pop_back();
  EXPECT_FALSE(ProcedureTableView::of(b));  // shorter than the header it announces
}

TEST(ProcedureLayout, GlobalHeaderNamesTheMainProcedure) {
  EXPECT_EQ(bytes(GlobalTableHeader{0x8010}.encode()), (Bytes{0, 0x10, 0x80}));
  // The two bytes after the header stand for later table entries, which decoding ignores.
  Bytes table{0, 0x10, 0x80, 7, 7};
  EXPECT_EQ(GlobalTableHeader::decode(table)->main_handle, 0x8010);
  table[0] = 4;
  EXPECT_FALSE(GlobalTableHeader::decode(table));
}

}  // namespace
}  // namespace kt::procs
