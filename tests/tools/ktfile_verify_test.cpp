// ktfile verify on damaged copies of a small installation: each damage is
// reported as a fault of the right file, none crashes or hangs, and a sound
// installation has none.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

#include "tests/tools/ktfile_fixture.h"

namespace kt::ktfile::testing {
namespace {

// Given a directory, verify finds the data file in it by itself. The total counts data files: the
// memo and key files are on disk too, yet it says 1.
TEST(KtfileVerify, SoundFixtureHasNoFault) {
  Fixture fx;
  fx.write();
  Result r = ktfile({"verify", fx.dir});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "1 file verified, 0 faults\n");
}

// One row of the damage table. The function changes the fixture's bytes in memory before they are
// written, so the files on disk are damaged from the start. The fault is matched as a part of the
// line, which leaves the rest of the wording free to change.
struct Damage {
  const char* name;
  std::function<void(Fixture&)> damage;
  const char* file;   // the file the fault is reported in
  const char* fault;  // a part of its text
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Damage. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class KtfileVerifyDamage : public ::testing::TestWithParam<Damage> {};

// Runs once for each row of the table. Other faults may be reported beside the wanted one, since
// one damaged number can upset several checks; the test only asks that the wanted line is among
// them.
TEST_P(KtfileVerifyDamage, IsReportedWithItsPath) {
  Fixture fx;
  GetParam().damage(fx);
  fx.write();
  Result r = ktfile({"verify", fx.path("TEST.DAT")});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  const std::string line = fx.path(GetParam().file) + ": ";
  // rfind with position 0 can match only at the start of the line, so the path has to open it. A
  // fault with the right text under another file's name does not count.
  bool found = false;
  std::istringstream lines(r.out);
  for (std::string l; std::getline(lines, l);)
    found |= l.rfind(line, 0) == 0 && l.find(GetParam().fault) != std::string::npos;
  EXPECT_TRUE(found) << "wanted " << line << "..." << GetParam().fault << "\ngot:\n" << r.out;
  // The other commands read the damaged file to an end too: a fault or
  // what they can show, never a crash or a hang.
  for (auto args : std::vector<std::vector<std::string>>{{"records", fx.path("TEST.DAT"), "--deleted", "--raw"},
                                                         {"keys", fx.path("TEST.DAT"), "1"},
                                                         {"schema", fx.path("TEST.DAT")}}) {
    // Status 2 would mean that the damage was taken for a usage error, so only 0 and 1 are
    // accepted. The output itself is not compared, as what can still be shown differs from row to
    // row.
    Result other = ktfile(args);
    EXPECT_TRUE(other.code == 0 || other.code == 1) << args[0] << ": " << other.code << other.err;
  }
}

// The key file is made of 512-byte nodes with its header in the place of node 0, so node n begins
// at n * 512. A node has its entry count in byte 0, the next link at 1, the previous link at 5,
// the parent link at 9, and entries from 13 on. An entry takes 12 bytes, a 4-byte record or node
// number and 8 key bytes, so (512 - 13) / 12 gives the capacity of 41.
constexpr std::size_t leaf2 = 1024, leaf3 = 1536;

// Offsets used in the rows: the data header has the attributes at 2, the slot count at 5, the
// deleted count at 9, the data offset at 21, the last record number at 25 and the free chain's
// head at 33. A slot's link is at 1, after its status byte. The key header has the entry count at
// 4, the node count at 8, the entry size at 31 and the depth at 33. Memo block n begins at 6 + 256
// * (n - 1) with its link, so 6 + 256 * 2 is block 3's. Node 1's second entry begins at 512 + 13 +
// 12.
const Damage damages[] = {
    {"key_entry_count_wrong", [](Fixture& f) { put32(f.key, 4, 7); }, "TEST.K01",
     "the header counts 7 entries, the leaves hold 6"},
    {"key_node_count_byte_above_capacity", [](Fixture& f) { f.key[leaf3] = 200; }, "TEST.K01",
     "node 3 holds 200 entries, above the capacity 41"},
    {"key_next_link_broken", [](Fixture& f) { put32(f.key, leaf2 + 1, 9); }, "TEST.K01",
     "node 2's next link is 9, its right neighbour is node 3"},
    {"key_previous_link_broken", [](Fixture& f) { put32(f.key, leaf3 + 5, 0); }, "TEST.K01",
     "node 3's previous link is 0, its left neighbour is node 2"},
    {"key_parent_link_broken", [](Fixture& f) { put32(f.key, leaf3 + 9, 2); }, "TEST.K01", "node 3's parent link is 2"},
    {"key_child_out_of_range", [](Fixture& f) { put32(f.key, 512 + 13 + 12, 8); }, "TEST.K01",
     "node 1 entry 2 names node 8, outside nodes 1 to 3"},
    {"key_entry_out_of_order",
     [](Fixture& f) {
       // Swap Davis and Evans in leaf 3.
       std::swap_ranges(f.key.begin() + leaf3 + 13, f.key.begin() + leaf3 + 25, f.key.begin() + leaf3 + 25);
     },
     "TEST.K01", "record 5 (DAVIS) is out of key order"},
    {"key_entry_missing",
     [](Fixture& f) {
       // Evans taken out of leaf 3, the counts made to agree.
       std::copy(f.key.begin() + leaf3 + 37, f.key.begin() + leaf3 + 49, f.key.begin() + leaf3 + 25);
       // Fox has moved from the third place to the second, so the third is cleared. Fox is still
       // the leaf's last value, so the entry for this leaf in node 1 stays right.
       std::fill(f.key.begin() + leaf3 + 37, f.key.begin() + leaf3 + 49, 0);
       f.key[leaf3] = 2;
       // The leaf's count and the header's total both go down by one, 3 to 2 and 6 to 5. If either
       // were left, a wrong count would be reported as well and the row would no longer test the
       // missing entry alone.
       put32(f.key, 4, 5);
     },
     "TEST.K01", "the entry for record 6 (EVANS) is missing"},
    {"key_entry_for_a_deleted_record", [](Fixture& f) { put32(f.key, leaf3 + 13, 4); }, "TEST.K01",
     "an entry for record 4 (DAVIS) that the records do not give"},
    {"key_separator_wrong", [](Fixture& f) { put_text(f.key, 512 + 13 + 4, 8, "CLARKE"); }, "TEST.K01",
     "node 2's last value differs from its entry in node 1"},
    {"key_node_unreached", [](Fixture& f) { f.key.resize(5 * 512, 0), put32(f.key, 8, 4); }, "TEST.K01",
     "1 nodes are not in the tree: 4"},
    {"key_tree_loops", [](Fixture& f) { put32(f.key, 512 + 13 + 12, 1); }, "TEST.K01", "node 1 is reached twice"},
    {"key_depth_wrong", [](Fixture& f) { put16(f.key, 33, 3); }, "TEST.K01", "is reached twice: the tree loops"},
    {"key_file_truncated", [](Fixture& f) { f.key.resize(1536 + 100); }, "TEST.K01",
     "truncated: the file is 1636 bytes, its 3 nodes need 2048"},
    {"key_file_missing", [](Fixture& f) { f.key.clear(); }, "TEST.K01", "truncated: shorter than the key file header"},
    {"key_entry_size_wrong", [](Fixture& f) { put16(f.key, 31, 13); }, "TEST.K01",
     "the entry size is 13, the key's length 8 needs 12"},
    {"memo_chain_loops", [](Fixture& f) { put32(f.memo, 6 + 256 * 2, 2); }, "TEST.MEM",
     "record 2's memo loops: block 2 comes again"},
    {"memo_link_past_end", [](Fixture& f) { put32(f.data, f.slot_at(1) + 1, 9); }, "TEST.MEM",
     "record 1's memo: block 9 lies past the end of the file (4 blocks)"},
    {"memo_chain_past_end", [](Fixture& f) { put32(f.memo, 6 + 256 * 2, 5); }, "TEST.MEM",
     "record 2's memo: block 5 lies past the end"},
    {"memo_block_in_two_chains", [](Fixture& f) { put32(f.data, f.slot_at(1) + 1, 3); }, "TEST.MEM",
     "block 3 belongs to record 1's memo as well"},
    {"memo_free_chain_loops", [](Fixture& f) { put32(f.memo, 6 + 256 * 3, 4); }, "TEST.MEM",
     "the free-block chain loops: block 4 comes again"},
    {"memo_file_truncated", [](Fixture& f) { f.memo.resize(6 + 256 * 2 + 100); }, "TEST.MEM",
     "block 3 lies past the end of the file (2 blocks)"},
    {"memo_signature_wrong", [](Fixture& f) { f.memo[0] = 'X'; }, "TEST.MEM", "not a memo file"},
    {"free_chain_loops", [](Fixture& f) { put32(f.data, f.slot_at(4) + 1, 4); }, "TEST.DAT",
     "the free chain's link in slot 4 is 4: the free chain loops"},
    {"free_chain_out_of_range", [](Fixture& f) { put32(f.data, 33, 12); }, "TEST.DAT",
     "the free chain's head is 12, past the 7 slots"},
    {"free_chain_names_a_live_record", [](Fixture& f) { put32(f.data, 33, 3); }, "TEST.DAT",
     "the free chain's head is 3, a live record"},
    {"deleted_count_wrong", [](Fixture& f) { put32(f.data, 9, 2); }, "TEST.DAT",
     "the header counts 2 deleted slots, the file has 1"},
    {"data_file_truncated", [](Fixture& f) { f.data.resize(Fixture::data_offset + 5 * 31 + 10); }, "TEST.DAT",
     "truncated: the file is 437 bytes, its 7 slots need 489; it ends inside slot 6"},
    {"data_file_truncated_in_header", [](Fixture& f) { f.data.resize(40); }, "TEST.DAT",
     "shorter than the 85-byte header"},
    {"data_file_truncated_in_descriptors", [](Fixture& f) { f.data.resize(120); }, "TEST.DAT",
     "field descriptor 2 runs past the end of the file"},
    {"bytes_past_the_last_slot", [](Fixture& f) { f.data.resize(f.data.size() + 3, 0); }, "TEST.DAT",
     "3 bytes lie past the last of the header's 7 slots"},
    {"records_past_the_header_count", [](Fixture& f) { put32(f.data, 5, 5), put32(f.data, 25, 5); }, "TEST.DAT",
     "62 bytes lie past the last of the header's 5 slots (2 whole records the programs do not read)"},
    {"live_record_past_last_record_number", [](Fixture& f) { put32(f.data, 25, 6); }, "TEST.DAT",
     "record 7 is live but the header's last record number is 6"},
    {"left_in_use", [](Fixture& f) { put16(f.data, 2, 0x00A9); }, "TEST.DAT", "left in use"},
    {"left_interrupted", [](Fixture& f) { put32(f.data, 71, 1); }, "TEST.DAT", "left interrupted"},
    {"data_offset_wrong", [](Fixture& f) { put32(f.data, 21, Fixture::data_offset + 1); }, "TEST.DAT",
     "the data offset is 273, the descriptor area ends at 272"},
};

// The row's name becomes the end of the test's name. GoogleTest takes only letters, digits and
// underscores there and wants each name once, so a new row needs a name of its own in that form.
INSTANTIATE_TEST_SUITE_P(Faults, KtfileVerifyDamage, ::testing::ValuesIn(damages),
                         [](const auto& p) { return std::string(p.param.name); });

// The three fixture files are sound, so the log beside them is the only cause of status 1. Its
// three bytes are no real log; that the file is there is enough for the fault.
TEST(KtfileVerify, TransactionLogIsReported) {
  Fixture fx;
  fx.write();
  write_file(fx.path("TEST.LOG"), {1, 2, 3});
  Result r = ktfile({"verify", fx.path("TEST.DAT")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find(fx.path("TEST.LOG") + ": a transaction log is left"), std::string::npos) << r.out;
}

TEST(KtfileVerify, MissingMemoAndKeyFilesAreFaults) {
  Fixture fx;
  // Only the data file is written here, so the other two do not exist at all. That differs from
  // the key_file_missing row, where an empty key file is written and the fault is that it is
  // truncated.
  write_file(fx.path("TEST.DAT"), fx.data);
  Result r = ktfile({"verify", fx.path("TEST.DAT")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find(fx.path("TEST.MEM") + ": missing"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(fx.path("TEST.K01") + ": missing (the programs halt with 46"), std::string::npos) << r.out;
}

TEST(KtfileVerify, FilesAreLeftByteForByte) {
  Fixture fx;
  // A wrong entry count gives the commands something to complain about, so the test covers the
  // path where a tool might be tempted to repair the file.
  put32(fx.key, 4, 7);
  fx.write();
  for (auto args : std::vector<std::vector<std::string>>{{"verify", fx.dir},
                                                         {"records", fx.path("TEST.DAT")},
                                                         {"keys", fx.path("TEST.DAT"), "1"},
                                                         {"schema", fx.path("TEST.DAT")}})
    ktfile(args);
  // The fixture's bytes in memory are what was written, damage included, so comparing with them
  // also shows that the wrong count was left as it was.
  EXPECT_EQ(read_file(fx.path("TEST.DAT")), fx.data);
  EXPECT_EQ(read_file(fx.path("TEST.MEM")), fx.memo);
  EXPECT_EQ(read_file(fx.path("TEST.K01")), fx.key);
  EXPECT_FALSE(std::filesystem::exists(fx.path("VORDANE.DMP")));
}

TEST(KtfileVerify, TheInstallationsCollationTableMakesTheKeyValues) {
  Fixture fx;
  fx.write();
  // OPTIONS.CTL: its signature and a national-language block whose collation
  // table ranks every letter A to Z in reverse, so the key built with the
  // defaults no longer matches what the records give.
  Bytes options = {0x86, 0xA7, 0x00, 0x00};
  // The block begins with the 256-byte collation table, followed by the capital letters at 256 and
  // the small ones at 307. With the 4 bytes of signature the file comes to 1363 bytes.
  Bytes block(1359, 0);
  for (int i = 0; i < 256; ++i) block[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  // A becomes Z, B becomes Y and so on, so ADAMS turns into ZWZNH. Other bytes keep their own
  // value from the loop above.
  for (int c = 'A'; c <= 'Z'; ++c) block[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>('Z' - (c - 'A'));
  const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ", lower = "abcdefghijklmnopqrstuvwxyz";
  std::copy(upper.begin(), upper.end(), block.begin() + 256);
  std::copy(lower.begin(), lower.end(), block.begin() + 307);
  options.insert(options.end(), block.begin(), block.end());
  write_file(fx.path("OPTIONS.CTL"), options);
  Result r = ktfile({"verify", fx.path("TEST.DAT")});
  EXPECT_EQ(r.code, 1) << r.out;
  // The value computed for record 1 is no longer the ADAMS in the key file, so its entry counts as
  // missing. The text stops at the bracket because the value shown there depends on the table.
  EXPECT_NE(r.out.find("the entry for record 1 ("), std::string::npos) << r.out;
  // A short OPTIONS.CTL leaves the collation off, as the programs leave it.
  options.pop_back();
  // One byte fewer, 1362, is enough to have the table ignored. The key then agrees with the
  // records again, which also shows that the faults above came from the table alone.
  write_file(fx.path("OPTIONS.CTL"), options);
  EXPECT_EQ(ktfile({"verify", fx.path("TEST.DAT")}).code, 0);
}

// The faults must name full paths even where the arguments were relative, or equal file names in
// two directories could not be told apart.
TEST(KtfileVerify, RelativePathsInTwoDirectories) {
  Fixture sound, damaged;
  sound.write();
  put32(damaged.key, 4, 9);
  damaged.write();
  // The fixtures' directories have to lie directly in /tmp for the relative names below to work.
  // The change of directory holds for the whole process, so tests that run later must go on using
  // full paths.
  ASSERT_EQ(::chdir("/tmp"), 0);
  const std::string a = std::filesystem::path(sound.dir).filename().string() + "/TEST.DAT";
  const std::string b = std::filesystem::path(damaged.dir).filename().string() + "/TEST.DAT";
  Result r = ktfile({"verify", a, b});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find(damaged.path("TEST.K01") + ": the header counts 9 entries"), std::string::npos) << r.out;
  // The sound installation adds nothing to the total, and a total of one is written "1 fault",
  // without the plural.
  EXPECT_NE(r.out.find("2 files verified, 1 fault"), std::string::npos) << r.out;
}

// A missing path and an unknown option are usage errors, while --help succeeds and writes its text
// to the output stream, not the error stream.
TEST(KtfileVerify, UsageErrors) {
  EXPECT_EQ(ktfile({"verify"}).code, 2);
  EXPECT_EQ(ktfile({"verify", "--frobnicate", "x"}).code, 2);
  Result help = ktfile({"verify", "--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("usage: ktfile verify"), std::string::npos);
}

}  // namespace
}  // namespace kt::ktfile::testing

namespace kt::ktfile::testing {
namespace {

// Bytes of the three files overwritten at random: every command ends with
// an answer, whatever the damage.
TEST(KtfileVerify, RandomDamageNeverCrashesOrHangs) {
  // The seed is fixed, so each run damages the same bytes and a failing round can be repeated from
  // the number in its message.
  std::uint32_t seed = 12345;
  // A linear congruential generator modulo 2 to the power 32. Its lowest bits repeat after short
  // periods, so they are shifted out before the small remainders below are taken.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (int round = 0; round < 200; ++round) {
    // A new fixture for each round, so damage does not add up: a round differs from the sound
    // files in at most four bytes.
    Fixture fx;
    for (int n = 0; n < 4; ++n) {
      // About a third of the draws go to each file. The bytes are overwritten and the sizes stay
      // as they are, so this test is about wrong values; truncation has its own rows in the damage
      // table.
      Bytes& b = next() % 3 == 0 ? fx.data : next() % 2 ? fx.memo : fx.key;
      // Half of them in the headers, where a byte decides the most.
      const std::size_t at = next() % 2 ? next() % std::min<std::size_t>(b.size(), 100) : next() % b.size();
      b[at] = static_cast<std::uint8_t>(next());
    }
    fx.write();
    for (auto args : std::vector<std::vector<std::string>>{{"verify", fx.dir},
                                                           {"records", fx.path("TEST.DAT"), "--deleted", "--raw"},
                                                           {"keys", fx.path("TEST.DAT"), "1"}}) {
      Result r = ktfile(args);
      // A key count damaged to 0 leaves no key 1 to ask for: a usage error.
      const bool no_such_key = args[0] == "keys" && r.code == 2 && r.err.find("has no key") != std::string::npos;
      // ASSERT ends the test at the first bad answer, and the round and command in the message
      // tell where it was. A hang has no check of its own and would show as a test that does not
      // end.
      ASSERT_TRUE(r.code == 0 || r.code == 1 || no_such_key) << "round " << round << " " << args[0] << ": " << r.err;
    }
  }
}

}  // namespace
}  // namespace kt::ktfile::testing
