// Adding records (reclaimed slots, the change stamp) and reading them in
// record order (SET, NEXT, EOF, RECORDS) over files built slot by slot.
#include <gtest/gtest.h>

#include "converters/common/declarations_profile.h"
#include "runtime/core/little_endian.h"
#include "tests/files/harness.h"
#include "runtime/core/std_date.h"

namespace kt::files {
namespace {

using testing::Harness;
using testing::read_bytes;
using testing::Slot;
using testing::text_of;
using testing::write_bytes;

// Values of the status byte that begins each slot.
constexpr std::uint8_t live = 0x01;
constexpr std::uint8_t deleted = 0x10;

// A file of the small declaration with these slots, its header tweaked.
FileVar* small_file(Harness& h, const std::vector<Slot>& slots, std::uint16_t attrs = fattr::create,
                    const std::function<void(DataHeader&)>& tweak = {}) {
  // Writing the image directly allows headers and chains that the file statements would not
  // produce. The FileVar comes back closed, so a test's first statement has to open it.
  FileDecl d = testing::small_decl(attrs);
  write_bytes(h.path("SMALL.DAT"), testing::data_file_image(d, slots, tweak));
  return h.file(d, "SMALL");
}

std::vector<std::string> read_all(Harness& h, FileVar& f) {
  std::vector<std::string> names;
  h.engine->SET(f);
  while (!h.engine->END_OF_FILE(f)) {
    h.engine->NEXT(f);
    // END_OF_FILE can stay false until a NEXT has failed, as when the last record number lies on a
    // deleted slot. Without this break, the failed read would add the old buffer to the list once
    // more.
    if (h.core->error_code() != 0) break;
    names.push_back(text_of(f.record, 0, 8));
  }
  return names;
}

// END_OF_FILE turns true once the current record is the header's last record. From record 1, NEXT
// passes over slot 2 and lands on 3, the last one; a further NEXT gives 33.
TEST(RecordOrder, DeletedSlotsAreSkippedAndTheLastRecordEndsTheFile) {
  Harness h;
  auto f = small_file(h, {{live, 0, "ONE"}, {deleted, 0, "TWO"}, {live, 0, "THREE"}});
  h.engine->SET(*f);
  EXPECT_FALSE(h.engine->END_OF_FILE(*f));
  h.engine->NEXT(*f);
  EXPECT_EQ(text_of(f->record, 0, 8), "ONE     ");
  EXPECT_EQ(f->fcb.current, 1u);
  EXPECT_FALSE(h.engine->END_OF_FILE(*f));
  h.engine->NEXT(*f);
  EXPECT_EQ(h.core->error_code(), 0);
  EXPECT_EQ(text_of(f->record, 0, 8), "THREE   ");
  EXPECT_EQ(f->fcb.current, 3u);
  EXPECT_TRUE(h.engine->END_OF_FILE(*f));
  h.engine->NEXT(*f);
  EXPECT_EQ(h.core->error_code(), 33);
  EXPECT_EQ(text_of(f->record, 0, 8), "THREE   ");  // buffer unchanged
  EXPECT_TRUE(h.engine->END_OF_FILE(*f));
}

// The two ends are judged by different numbers: END_OF_FILE goes by last_record, here 2, while
// NEXT goes by the slot count, here 3. A loop on END_OF_FILE therefore stops after B, though C can
// still be read.
TEST(RecordOrder, LastRecordNumberBelowTheCountEndsEarlyButNextGoesOn) {
  Harness h;
  auto f = small_file(h, {{live, 0, "A"}, {live, 0, "B"}, {live, 0, "C"}}, fattr::create,
                      [](DataHeader& hdr) { hdr.last_record = 2; });
  EXPECT_EQ(read_all(h, *f), (std::vector<std::string>{"A       ", "B       "}));
  h.engine->NEXT(*f);
  EXPECT_EQ(h.core->error_code(), 0);
  EXPECT_EQ(text_of(f->record, 0, 8), "C       ");
}

// NEXT skips deleted slot 3 and there is no record 0, so the current record never equals
// last_record. END_OF_FILE is still false after B and becomes true only when NEXT has run off the
// end with 33.
TEST(RecordOrder, LastRecordNumberOnADeletedSlotOrZeroEndsOnlyWith33) {
  for (std::uint32_t last : {3u, 0u}) {
    Harness h;
    auto f = small_file(h, {{live, 0, "A"}, {live, 0, "B"}, {deleted, 0, "C"}}, fattr::create,
                        [last](DataHeader& hdr) { hdr.last_record = last; });
    h.engine->SET(*f);
    h.engine->NEXT(*f);
    h.engine->NEXT(*f);
    EXPECT_EQ(text_of(f->record, 0, 8), "B       ");
    EXPECT_FALSE(h.engine->END_OF_FILE(*f)) << last;
    h.engine->NEXT(*f);
    EXPECT_EQ(h.core->error_code(), 33);
    EXPECT_EQ(text_of(f->record, 0, 8), "B       ");
    EXPECT_TRUE(h.engine->END_OF_FILE(*f));
  }
}

TEST(RecordOrder, SetPastTheEndPositionsAtTheLastSlot) {
  Harness h;
  auto f = small_file(h, {{live, 0, "A"}, {live, 0, "B"}});
  // Record 9 of 2 is brought back to slot 2. END_OF_FILE is true at once, yet one NEXT still
  // succeeds and reads B.
  h.engine->SET(*f, 9);
  EXPECT_TRUE(h.engine->END_OF_FILE(*f));
  h.engine->NEXT(*f);
  EXPECT_EQ(h.core->error_code(), 0);
  EXPECT_EQ(text_of(f->record, 0, 8), "B       ");
  // From a record number the sequence starts at that record.
  h.engine->SET(*f, 1);
  h.engine->NEXT(*f);
  EXPECT_EQ(text_of(f->record, 0, 8), "A       ");
}

TEST(RecordOrder, SetPastTheEndOnADeletedLastSlotSkipsOn) {
  Harness h;
  auto f = small_file(h, {{live, 0, "A"}, {deleted, 0, "B"}});
  // Record 5 is brought back to slot 2, which is deleted. NEXT skips it, finds nothing further and
  // leaves the blank buffer as it was.
  h.engine->SET(*f, 5);
  h.engine->NEXT(*f);
  EXPECT_EQ(h.core->error_code(), 33);
  EXPECT_EQ(text_of(f->record, 0, 8), "        ");
}

TEST(RecordOrder, NextWithoutSetOrOnAnEmptyFile) {
  Harness h;
  auto f = small_file(h, {{live, 0, "A"}});
  // NEXT does not halt on a closed file; it returns the same 33 as at the end.
  h.engine->NEXT(*f);  // closed
  EXPECT_EQ(h.core->error_code(), 33);
  h.engine->OPEN(*f);
  // OPEN alone sets up no sequence, so the file counts as ended until a SET.
  EXPECT_TRUE(h.engine->END_OF_FILE(*f));
  h.engine->NEXT(*f);
  EXPECT_EQ(h.core->error_code(), 33);
  h.engine->CLOSE(*f);

  auto e = h.file(testing::small_decl(), "EMPTY");
  h.engine->CREATE(*e);
  h.engine->SET(*e);
  EXPECT_TRUE(h.engine->END_OF_FILE(*e));
  h.engine->NEXT(*e);
  EXPECT_EQ(h.core->error_code(), 33);
  EXPECT_EQ(text_of(e->record, 0, 8), "        ");
}

TEST(RecordOrder, RecordsCountsLiveSlotsAndOpensTheFile) {
  Harness h;
  auto f = small_file(h, {{live, 0, "A"}, {deleted, 0, ""}, {live, 0, "C"}, {deleted, 0, ""}, {live, 0, "E"}});
  // Five slots less two deleted ones give 3. RECORDS opens the file itself.
  EXPECT_EQ(h.engine->RECORDS(*f), 3u);
  EXPECT_TRUE(f->fcb.is_open());
}

TEST(RecordOrder, ShortRecordHaltsWith36NamingTheFile) {
  Harness h;
  auto f = small_file(h, {{live, 0, "A"}, {live, 0, "B"}});
  auto b = read_bytes(h.path("SMALL.DAT"));
  // The header still promises two records, but the second is 3 bytes short. The first NEXT
  // succeeds, and the halt comes only when the short slot is read.
  b.resize(b.size() - 3);
  write_bytes(h.path("SMALL.DAT"), b);
  h.engine->SET(*f);
  h.engine->NEXT(*f);
  testing::Halt halt = testing::halt_of([&] { h.engine->NEXT(*f); });
  EXPECT_EQ(halt.code, 36);
  EXPECT_EQ(halt.text, h.path("SMALL.DAT"));
}

// Adding.

TEST(Adding, FreeChainIsReusedThenRecordsAppend) {
  Harness h;
  std::vector<Slot> slots;
  for (std::uint32_t n = 1; n <= 8; ++n) slots.push_back({live, 0, "LIVE"});
  // In a deleted slot the link is the number of the next free slot, and 0 ends the chain. With
  // free_head at 7 the chain runs 7, 3, end.
  slots[6] = {deleted, 3, "OLD7"};
  slots[2] = {deleted, 0, "OLD3"};
  auto f = small_file(h, slots, fattr::create | fattr::reclaim, [](DataHeader& hdr) { hdr.free_head = 7; });
  auto add = [&](const char* name) {
    // Copies exactly four characters, so a name must have at least that many.
    std::copy_n(name, 4, f->record.begin());
    h.engine->ADD(*f);
    EXPECT_EQ(h.core->error_code(), 0);
    return f->fcb.current;
  };
  EXPECT_EQ(add("NEW1"), 7u);
  // Taking slot 7 moves the head to that slot's link, 3, and lowers the deleted count from 2 to 1.
  EXPECT_EQ(f->fcb.hdr.free_head, 3u);
  EXPECT_EQ(f->fcb.hdr.deleted_count, 1u);
  EXPECT_EQ(add("NEW2"), 3u);
  EXPECT_EQ(f->fcb.hdr.free_head, 0u);
  EXPECT_EQ(f->fcb.hdr.deleted_count, 0u);
  // The record count covers all slots, deleted ones too, so reusing a slot does not change it.
  // Only the append below raises it to 9.
  EXPECT_EQ(f->fcb.hdr.record_count, 8u);
  EXPECT_EQ(add("NEW3"), 9u);
  h.engine->CLOSE(*f);

  auto b = read_bytes(h.path("SMALL.DAT"));
  DataHeader hdr = DataHeader::decode(b);
  EXPECT_EQ(hdr.record_count, 9u);
  EXPECT_EQ(hdr.deleted_count, 0u);
  EXPECT_EQ(hdr.free_head, 0u);
  EXPECT_EQ(hdr.last_record, 9u);
  EXPECT_EQ(hdr.first_record, 1u);
  // Slots are numbered from 1. The + 5 used below steps over the status byte and the 4-byte link
  // to the data.
  auto slot = [&](std::uint32_t n) { return hdr.data_offset + (n - 1) * hdr.record_length; };
  EXPECT_EQ(b[slot(7)], 0x01);
  EXPECT_EQ(testing::text_of(b, slot(7) + 5, 4), "NEW1");
  EXPECT_EQ(b[slot(3)], 0x01);
  EXPECT_EQ(testing::text_of(b, slot(3) + 5, 4), "NEW2");
  EXPECT_EQ(testing::text_of(b, slot(9) + 5, 4), "NEW3");
  // Slot 10 would start where slot 9 ends, so the file holds exactly nine slots.
  EXPECT_EQ(b.size(), slot(10));
}

// Without the bit, the free chain is neither used nor changed, even though its head points at a
// slot that really is deleted.
TEST(Adding, WithoutTheReclaimBitRecordsAlwaysAppend) {
  Harness h;
  auto f = small_file(h, {{live, 0, "A"}, {deleted, 0, "B"}}, fattr::create,
                      [](DataHeader& hdr) { hdr.free_head = 2; });
  h.engine->APPEND(*f);
  EXPECT_EQ(f->fcb.current, 3u);
  EXPECT_EQ(f->fcb.hdr.free_head, 2u);
  EXPECT_EQ(f->fcb.hdr.deleted_count, 1u);
}

// The head of the chain points at a live record. ADD checks the status before reuse, so B is not
// overwritten: the new record goes to slot 3 and the head stays at 2.
TEST(Adding, HeadSlotNotMarkedDeletedLeavesTheChain) {
  Harness h;
  auto f = small_file(h, {{live, 0, "A"}, {live, 0, "B"}}, fattr::create | fattr::reclaim,
                      [](DataHeader& hdr) { hdr.free_head = 2; });
  h.engine->ADD(*f);
  EXPECT_EQ(f->fcb.current, 3u);
  EXPECT_EQ(f->fcb.hdr.free_head, 2u);
}

TEST(Adding, FirstRecordNumberFollowsTheLowestWritten) {
  Harness h;
  auto f = small_file(h, {{deleted, 0, ""}, {live, 0, "B"}}, fattr::create | fattr::reclaim, [](DataHeader& hdr) {
    hdr.free_head = 1;
    hdr.first_record = 2;
  });
  // Slot 1 lies below first_record, so that number drops from 2 to 1. It does not exceed
  // last_record, which stays at 2.
  h.engine->ADD(*f);
  EXPECT_EQ(f->fcb.current, 1u);
  EXPECT_EQ(f->fcb.hdr.first_record, 1u);
  EXPECT_EQ(f->fcb.hdr.last_record, 2u);
}

TEST(Adding, RecordLinkCarriesTheLastReadPrefix) {
  Harness h;
  auto f = small_file(h, {{live, 0x01020304, "A"}});
  h.engine->SET(*f);
  h.engine->NEXT(*f);
  h.engine->ADD(*f);
  auto b = read_bytes(h.path("SMALL.DAT"));
  DataHeader hdr = DataHeader::decode(b);
  // The link of slot 2 lies one record length after the data offset, plus 1 for the status byte.
  // ADD writes the link kept from the last NEXT, along with the record buffer that still holds A.
  EXPECT_EQ(le::get32(b, hdr.data_offset + hdr.record_length + 1), 0x01020304u);
  EXPECT_EQ(testing::text_of(b, hdr.data_offset + hdr.record_length + 5, 1), "A");
}

TEST(Adding, HeaderWritesInOneHundredthGiveDifferentStamps) {
  Harness h;
  auto f = h.file(testing::small_decl(), "STAMP");
  h.engine->CREATE(*f);
  auto stamp = [&] {
    // Reads the disk while the file is open, which works because each ADD writes the header before
    // it returns.
    DataHeader hdr = DataHeader::decode(read_bytes(h.path("STAMP.DAT")));
    return std::pair{hdr.change_time, hdr.change_date};
  };
  auto created = stamp();
  h.engine->ADD(*f);
  auto first = stamp();
  // The clock has not moved, so the new stamp is the old one plus one hundredth of a second.
  // Otherwise two changes within the same hundredth could not be told apart.
  EXPECT_EQ(first.first, created.first + 1);
  EXPECT_EQ(first.second, created.second);
  h.engine->ADD(*f);
  EXPECT_NE(stamp().first, first.first);
  // A later time is taken as it is.
  h.clock->set({2026, 12, 22, 11, 0, 0, 0});
  h.engine->ADD(*f);
  EXPECT_EQ(stamp().first, static_cast<std::uint32_t>(std_time(11, 0, 0, 0)));
}

TEST(Adding, ImplicitOpenOfAddAndAppend) {
  Harness h;
  auto f = h.file(converters::PFD(), "PROFILE");
  h.engine->CREATE(*f);
  h.engine->CLOSE(*f);
  // The file was closed, so APPEND opens it itself, and it stays open afterwards.
  h.engine->APPEND(*f);
  EXPECT_EQ(h.core->error_code(), 0);
  EXPECT_TRUE(f->fcb.is_open());
  EXPECT_EQ(h.engine->RECORDS(*f), 1u);
  auto missing = h.file(converters::PFD(), "NOFILE");
  // With no file to open, the implicit open halts instead of returning the code as OPEN would.
  testing::Halt halt = testing::halt_of([&] { h.engine->ADD(*missing); });
  EXPECT_EQ(halt.code, 2);
}

}  // namespace
}  // namespace kt::files
