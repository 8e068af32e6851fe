// ktfile schema, records and keys on the byte-by-byte fixture: every type
// decoded, the memo as a column, deleted slots and stored bytes on request,
// key entries in key order.
#include <gtest/gtest.h>

#include "tests/tools/ktfile_fixture.h"

namespace kt::ktfile::testing {
namespace {

// Cuts text at each end mark. The last mark opens no empty piece, so "a\nb\n" gives two lines,
// while a last line without its mark is still kept and empty text gives none. The line counts in
// the tests depend on this. CSV output needs "\r\n" passed in, since JSON lines end in "\n" alone.
std::vector<std::string> lines_of(const std::string& text, const std::string& end = "\n") {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t e = text.find(end, at);
    if (e == std::string::npos) e = text.size();
    out.push_back(text.substr(at, e - at));
    at = e + end.size();
  }
  return out;
}

// Slot 4 of the fixture is deleted, so without --deleted the line after record 3 is record 5.
// Records keep their slot numbers and are not renumbered.
TEST(KtfileRecords, CsvDecodesEveryTypeWithTheMemoAsAColumn) {
  Fixture fx;
  fx.write();
  Result r = ktfile({"records", fx.path("TEST.DAT")});
  ASSERT_EQ(r.code, 0) << r.err;
  auto lines = lines_of(r.out, "\r\n");
  ASSERT_EQ(lines.size(), 7u) << r.out;  // header and six live records
  EXPECT_EQ(lines[0], "record,TST:NAME,TST:AGE,TST:SCORE,TST:WEIGHT,TST:ROOM,TST:FLAG,TST:REMARKS");
  EXPECT_EQ(lines[1], "1,Adams,31,9.50,71.5,101,1,First memo");
  std::string second = "2,Baker,32,9.50,72.5,-2,2,";
  // A memo block holds 256 bytes, of which 4 are the link to the next block. 252 letters therefore
  // fill the first block exactly, and "end" can only appear if the reader follows the link to the
  // second.
  for (int i = 0; i < 252; ++i) second += static_cast<char>('a' + i % 26);
  EXPECT_EQ(lines[2], second + "end");
  EXPECT_EQ(lines[3], "3,Clark,33,-1.25,73.5,103,3,");
  EXPECT_EQ(lines[4].substr(0, 8), "5,Davis,");
}

// JSON lines have no header, so the seven lines here are the seven slots, the deleted one
// included, and lines[2] is record 3.
TEST(KtfileRecords, JsonLinesWithDeletedSlotsAndStoredBytes) {
  Fixture fx;
  fx.write();
  Result r = ktfile({"records", fx.path("TEST.DAT"), "--format", "jsonl", "--deleted", "--raw"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 7u) << r.out;
  // The raw bytes show each layout beside its value. 800125 is a sign nibble 8 and the digits
  // 00125, with two places -1.25; 6700 is the little-endian SHORT 0x0067, which is 103.
  EXPECT_EQ(lines[2],
            "{\"record\": 3, \"deleted\": false, \"status\": \"01\", \"link\": 0, \"TST:NAME\": \"Clark\", "
            "\"TST:NAME raw\": \"436C61726B202020\", \"TST:AGE\": 33, \"TST:AGE raw\": \"21000000\", "
            "\"TST:SCORE\": -1.25, \"TST:SCORE raw\": \"800125\", \"TST:WEIGHT\": 73.5, \"TST:WEIGHT raw\": "
            "\"0000000000605240\", \"TST:ROOM\": 103, \"TST:ROOM raw\": \"6700\", \"TST:FLAG\": 3, \"TST:FLAG raw\": "
            "\"03\", \"TST:REMARKS\": \"\"}");
  // A deleted slot's memo is null, whereas record 3, live but without a memo, gives an empty
  // string. The two must stay distinct for whoever reads the output.
  EXPECT_NE(lines[3].find("{\"record\": 4, \"deleted\": true, \"status\": \"11\""), std::string::npos) << lines[3];
  EXPECT_NE(lines[3].find("\"TST:REMARKS\": null"), std::string::npos) << lines[3];
}

TEST(KtfileRecords, CodePage437TextBecomesUtf8AndCsvQuotes) {
  Fixture fx;
  // The fields begin 5 bytes into a slot, after the status byte and the 4-byte link. The new name
  // fills all 8 bytes of the field, and its comma and quote make the CSV writer quote the cell and
  // double the quote inside.
  put_text(fx.data, fx.slot_at(1) + 5, 8, "M\x81ller,\"");  // u with diaeresis in code page 437
  fx.write();
  Result r = ktfile({"records", fx.path("TEST.DAT")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(lines_of(r.out, "\r\n")[1], "1,\"M\xC3\xBCller,\"\"\",31,9.50,71.5,101,1,First memo");
}

TEST(KtfileRecords, FileLeftInUseIsRefusedAsTheProgramsRefuseIt) {
  Fixture fx;
  // 0x00A9 is the fixture's sound attribute word 0x00A8 with the lowest bit set as well, the mark
  // of a file that was not closed.
  put16(fx.data, 2, 0x00A9);
  fx.write();
  Result r = ktfile({"records", fx.path("TEST.DAT")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("left in use"), std::string::npos) << r.err;
}

// Output is written as the records are read, so the header and record 1 have already gone out when
// record 2 fails. The exit status and the error text tell a caller that the output is incomplete.
TEST(KtfileRecords, DamagedMemoStopsWithTheEnginesFaultAfterTheRecordsBefore) {
  Fixture fx;
  put32(fx.data, fx.slot_at(2) + 1, 9);  // record 2's memo past the end of the memo file
  fx.write();
  Result r = ktfile({"records", fx.path("TEST.DAT")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(lines_of(r.out, "\r\n").size(), 2u) << r.out;
  EXPECT_NE(r.err.find(fx.path("TEST.MEM") + ": INVALID MEMO FILE (error 60)"), std::string::npos) << r.err;
}

// Reading records needs no key, so a missing key file is only a warning on the error stream and
// the status stays 0. The keys command has nothing else to read and fails with 1.
TEST(KtfileRecords, DamagedOrMissingKeyFilesDoNotKeepTheRecordsFromBeingRead) {
  Fixture fx;
  fx.write();
  std::filesystem::remove(fx.path("TEST.K01"));
  Result r = ktfile({"records", fx.path("TEST.DAT")});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(lines_of(r.out, "\r\n").size(), 7u) << r.out;
  EXPECT_NE(r.err.find(fx.path("TEST.DAT") + ": KEY FILE MUST BE REBUILT (error 46) at a key file; the records are read without"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ktfile({"keys", fx.path("TEST.DAT"), "1"}).code, 1);
}

// Status 2 is for a command line that is wrong in itself; a well-formed command on a file that
// cannot be opened gives 1.
TEST(KtfileRecords, UsageErrors) {
  EXPECT_EQ(ktfile({"records"}).code, 2);
  EXPECT_EQ(ktfile({"records", "A.DAT", "--format", "xml"}).code, 2);
  EXPECT_EQ(ktfile({"records", "A.DAT", "B.DAT"}).code, 2);
  EXPECT_EQ(ktfile({"frobnicate"}).code, 2);
  EXPECT_EQ(ktfile({"records", "/nonexistent/A.DAT"}).code, 1);
}

// The key ignores case, so its entries hold ADAMS where the record holds Adams. Deleted record 4
// has no entry. An unknown key name counts as a usage error, unlike a key file that is missing.
TEST(KtfileKeys, EntriesInKeyOrderDecodedByComponent) {
  Fixture fx;
  fx.write();
  Result r = ktfile({"keys", fx.path("TEST.DAT"), "NAME_KEY"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "record,TST:NAME\r\n1,ADAMS\r\n2,BAKER\r\n3,CLARK\r\n5,DAVIS\r\n6,EVANS\r\n7,FOX\r\n");
  Result list = ktfile({"keys", fx.path("TEST.DAT")});
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_NE(list.out.find("TST:NAME_KEY     TEST.K01                   6      2      3"), std::string::npos)
      << list.out;
  EXPECT_EQ(ktfile({"keys", fx.path("TEST.DAT"), "NO_KEY"}).code, 2);
}

TEST(KtfileKeys, ALeafChainThatLoopsEndsWithAFault) {
  Fixture fx;
  // Node 3 begins at 3 * 512 and its next link follows the count byte. The chain now runs 2, 3, 2,
  // so a reader that only stopped at a zero link would go round without end.
  put32(fx.key, 1536 + 1, 2);  // leaf 3's next is leaf 2 again
  fx.write();
  Result r = ktfile({"keys", fx.path("TEST.DAT"), "1"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("the leaf chain loops at node 2"), std::string::npos) << r.err;
}

TEST(KtfileSchema, ShowsHeaderFieldsAndKeys) {
  Fixture fx;
  fx.write();
  Result r = ktfile({"schema", fx.path("TEST.DAT")});
  ASSERT_EQ(r.code, 0) << r.err;
  // The SCORE row can be checked by hand: NAME takes 8 bytes and AGE 4, so it begins at 12, and 3
  // digits with 2 places pack into (3 + 2 + 2) / 2 = 3 bytes. A failed fragment is printed
  // together with the whole output.
  for (const char* part : {"Attributes      0x00A8 (memo, reclaim, create)", "Records         7 slots, 1 deleted, 6 live",
                           "Data offset     272", "Free chain head 4", "Changed         2000-01-01 12:00:00.00",
                           "    3 TST:SCORE        DECIMAL      12      3      3      2",
                           "    1 TST:NAME_KEY     K01  key, duplicates, upper-case (0x30), length 8",
                           "        TST:NAME         STRING   offset 0, length 8"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
  Result not_data = ktfile({"schema", fx.path("TEST.K01")});
  EXPECT_EQ(not_data.code, 1);
  EXPECT_NE(not_data.err.find("not a data file"), std::string::npos);
}

}  // namespace
}  // namespace kt::ktfile::testing
