// BUILD: packed key files byte for byte, deleted and blank records left out,
// runs merged to the same file as an in-memory sort, and the duplicates report.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "runtime/core/little_endian.h"
#include "files/key_format.h"
#include "keys/build.h"
#include "tests/files/harness.h"

namespace kt::keys {
namespace {

using files::FileDecl;
using files::KeyHeader;
using files::testing::Bytes;
using files::testing::Harness;
using files::testing::Slot;
namespace node = files::node;

// As the tests below bear out, bit 0x10 lets a value repeat, 0x40 gives blank values an entry, and
// 0x01 marks an index, whose file ends in .Inn instead of .Knn. With 0x10 clear, repeated values
// are reported for a key but not for an index.
constexpr std::uint8_t kUnique = 0x40;     // unique, blank entries
constexpr std::uint8_t kDuplicates = 0x50;  // duplicates, blank entries
constexpr std::uint8_t kUniqueNoBlank = 0x00;
constexpr std::uint8_t kIndex = 0x41;       // an index of unique values

// Records of two text fields, NAME (39 bytes) and CODE (4 bytes). Each key
// given is NAME and CODE (43 bytes: ten entries a node), or CODE alone.
struct KeySpec {
  std::uint8_t attr;
  // Left out of the braces it stays false, so {kUnique} keys on NAME and CODE together, while
  // {kUnique, true} keys on CODE alone.
  bool code_only = false;
};

// A component gives its type, its field number counted from 1, then offset and length. With both
// components an entry is 4 bytes of number and 43 of value; a node has 512 - 13 bytes for entries,
// and 499 / 47 gives the ten entries on which the node counts below rest.
FileDecl decl_with(const std::vector<KeySpec>& keys) {
  FileDecl d;
  d.prefix = "TST";
  d.attributes = files::fattr::create;
  d.fields = {{files::ftype::string, "NAME", 0, 39}, {files::ftype::string, "CODE", 39, 4}};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    files::KeyDecl k;
    k.label = "KEY" + std::to_string(i + 1);
    k.attr = keys[i].attr;
    if (!keys[i].code_only) k.components.push_back({files::ftype::string, 1, 0, 39});
    k.components.push_back({files::ftype::string, 2, 39, 4});
    d.keys.push_back(k);
  }
  return d;
}

// The zero padding makes text order equal number order: N000009 sorts before N000010. A name is 7
// characters for numbers below a million, which the substr(0, 7) comparisons rely on.
std::string name_of(std::size_t i) {
  char b[16];
  std::snprintf(b, sizeof b, "N%06zu", i);
  return b;
}

// n live records whose names run in an order other than their slot order.
std::vector<Slot> scrambled(std::size_t n) {
  // 7919 is prime, so i * 7919 modulo n meets every number below n once unless n is a multiple of
  // 7919. For n = 10 the slots hold names 0, 9, 8 and so on down to 1.
  std::vector<Slot> s;
  for (std::size_t i = 0; i < n; ++i) s.push_back({0x01, 0, name_of((i * 7919) % n)});
  return s;
}

// A key file node copied out of its block. In a leaf the numbers are record numbers; in a node
// above the leaves they are the node numbers of its children, and each value is the highest value
// in that child.
struct Node {
  unsigned count;
  std::uint32_t next, previous, parent;
  std::vector<std::uint32_t> numbers;
  std::vector<std::string> values;
};

class BuildTest : public ::testing::Test {
 protected:
  // Writes the data file as a finished image instead of going through CREATE and ADD, so no key
  // file exists until BUILD makes one, and a test can choose status bytes such as 0x10 or 0x45
  // freely.
  files::FileVar* make(const std::vector<KeySpec>& keys, const std::vector<Slot>& slots,
                       const std::string& name = "CENSUS") {
    FileDecl d = decl_with(keys);
    files::testing::write_bytes(h.path(name + ".DAT"), files::testing::data_file_image(d, slots));
    return h.file(d, name);
  }
  // The extension is free, so this reads the duplicates report (BLD) as well as key and index
  // files.
  Bytes key_file(const std::string& ext, const std::string& name = "CENSUS") {
    return files::testing::read_bytes(h.path(name + "." + ext));
  }
  static KeyHeader header(const Bytes& f) { return KeyHeader::decode(f); }
  // The header fills block 0, so node n starts at byte 512 * n; the file must reach at least 512 *
  // (n + 1) bytes, since nothing here checks it. The entry size comes from the file's own header.
  // Everything is copied out, so a temporary such as key_file("K01") may be passed.
  static Node node_of(const Bytes& f, std::uint32_t n) {
    std::span<const std::uint8_t> b(f.data() + 512 * n, 512);
    std::size_t size = KeyHeader::decode(f).entry_size;
    Node out{node::count(b), node::next(b), node::previous(b), node::parent(b), {}, {}};
    for (unsigned i = 0; i < out.count; ++i) {
      out.numbers.push_back(node::entry_number(b, i, size));
      auto v = node::entry_value(b, i, size);
      out.values.emplace_back(v.begin(), v.end());
    }
    return out;
  }
  // A new Builder for each call keeps limits or thread counts set in one build from reaching the
  // next. The result is 0, or 40 when a unique key met duplicates; other failures halt instead of
  // returning.
  int build(files::FileVar& f) { return Builder(*h.engine).BUILD(f); }

  Harness h;
};

// Slot 1 is deleted and slot 2 is live but blank. Key 1 keeps blank values and so gets one entry;
// key 2 does not and ends up empty, which is the case compared with a file made by create_empty.
TEST_F(BuildTest, NoLiveRecordsGivesTheEmptyKeyFileOfCreate) {
  auto f = make({{kUnique}, {kUniqueNoBlank}}, {{0x10, 0, "GONE"}, {0x01, 0, ""}});
  EXPECT_EQ(build(*f), 0);
  // Key 1 has no live record but slot 2; key 2 leaves out the blank slot 2.
  Bytes k2 = key_file("K02");
  // Even with no entries the file has two blocks, the header and one empty root leaf.
  ASSERT_EQ(k2.size(), 1024u);
  files::FileIo& io = h.engine->io();
  files::KeyFiles created(io);
  ASSERT_EQ(created.create_empty(h.path("EMPTY.K02"), f->decl().keys[1]), 0);
  EXPECT_EQ(k2, files::testing::read_bytes(h.path("EMPTY.K02")));
  EXPECT_EQ(header(key_file("K01")).entry_count, 1u);
  EXPECT_TRUE(f->keys[0].open);
  EXPECT_TRUE(f->keys[1].open);
}

TEST_F(BuildTest, EmptyIndexDiffersFromCreateInBitZeroAlone) {
  auto f = make({{kIndex}}, {});
  // An index is built by naming it. The argument counts keys from 0, while the extension counts
  // from 1, hence I01.
  EXPECT_EQ(Builder(*h.engine).BUILD(*f, 0), 0);
  Bytes built = key_file("I01");
  files::KeyFiles created(h.engine->io());
  ASSERT_EQ(created.create_empty(h.path("EMPTY.I01"), f->decl().keys[0]), 0);
  Bytes want = files::testing::read_bytes(h.path("EMPTY.I01"));
  ASSERT_EQ(built.size(), 1024u);
  EXPECT_EQ(built[KeyHeader::off_attr], kIndex | 1);
  // Copying the attribute byte over takes the one permitted difference out of the comparison, so
  // every other byte of the two files must match.
  want[KeyHeader::off_attr] = built[KeyHeader::off_attr];
  EXPECT_EQ(built, want);
  KeyHeader hd = header(built);
  EXPECT_EQ(hd.root, 1u);
  EXPECT_EQ(hd.node_count, 1u);
  EXPECT_EQ(hd.last_leaf, 1u);
  EXPECT_EQ(hd.depth, 1u);
}

// Ten entries are the most one node holds, so this is the largest file whose root is still a leaf:
// one header block and one node.
TEST_F(BuildTest, TenEntriesMakeASingleRootLeaf) {
  auto f = make({{kUnique}}, scrambled(10));
  EXPECT_EQ(build(*f), 0);
  Bytes k = key_file("K01");
  ASSERT_EQ(k.size(), 2u * 512);
  KeyHeader hd = header(k);
  EXPECT_EQ(hd.capacity, 10);
  EXPECT_EQ(hd.entry_count, 10u);
  EXPECT_EQ(hd.node_count, 1u);
  EXPECT_EQ(hd.depth, 1u);
  EXPECT_EQ(hd.root, 1u);
  EXPECT_EQ(hd.last_leaf, 1u);
  Node root = node_of(k, 1);
  EXPECT_EQ(root.count, 10u);
  EXPECT_EQ(root.next, 0u);
  EXPECT_EQ(root.previous, 0u);
  EXPECT_EQ(root.parent, 0u);
  for (unsigned i = 0; i < 10; ++i) EXPECT_EQ(root.values[i].substr(0, 7), name_of(i));
  // Slot i holds name (i * 7919) % 10: name 0 is slot 1, name 9 is slot 2.
  EXPECT_EQ(hd.first_record, 1u);
  // The header repeats the record numbers of the lowest and highest entries, so they must agree
  // with the two ends of the leaf chain.
  EXPECT_EQ(hd.last_record, root.numbers[9]);
  // The header proper takes 35 bytes; the remaining 512 - 35 = 477 bytes of its block must be
  // zero.
  EXPECT_EQ(std::vector<std::uint8_t>(k.begin() + 35, k.begin() + 512), std::vector<std::uint8_t>(477, 0));
}

// Leaves are packed full from the left, so 25 entries make leaves of 10, 10 and 5. Nodes are
// numbered from the top down: root 1, then leaves 2 to 4, and with the header the file has five
// blocks.
TEST_F(BuildTest, TwentyFiveEntriesMakeThreeLeavesUnderTheRoot) {
  auto f = make({{kUnique}}, scrambled(25));
  EXPECT_EQ(build(*f), 0);
  Bytes k = key_file("K01");
  ASSERT_EQ(k.size(), 5u * 512);
  KeyHeader hd = header(k);
  EXPECT_EQ(hd.node_count, 4u);
  EXPECT_EQ(hd.depth, 2u);
  EXPECT_EQ(hd.last_leaf, 4u);
  EXPECT_EQ(hd.entry_count, 25u);
  Node root = node_of(k, 1);
  EXPECT_EQ(root.numbers, (std::vector<std::uint32_t>{2, 3, 4}));
  EXPECT_EQ(root.next + root.previous + root.parent, 0u);
  const unsigned counts[] = {10, 10, 5};
  for (std::uint32_t l = 2; l <= 4; ++l) {
    Node leaf = node_of(k, l);
    EXPECT_EQ(leaf.count, counts[l - 2]);
    // The leaves form a chain in key order with 0 at both ends, here 0, 2, 3 going back and 3, 4,
    // 0 going forward.
    EXPECT_EQ(leaf.previous, l == 2 ? 0u : l - 1);
    EXPECT_EQ(leaf.next, l == 4 ? 0u : l + 1);
    EXPECT_EQ(leaf.parent, 1u);
    // The root's entry for a child carries the child's last value, not its first; a search depends
    // on this to pick the branch.
    EXPECT_EQ(root.values[l - 2], leaf.values.back());
  }
  EXPECT_EQ(node_of(k, 3).values[0].substr(0, 7), name_of(10));
  EXPECT_EQ(hd.last_record, node_of(k, 4).numbers.back());
}

// One entry more than two full levels can hold: 10 * 10 = 100. The 101 entries need 11 leaves,
// those need 2 nodes above them, and those a root, 14 nodes in all.
TEST_F(BuildTest, HundredAndOneEntriesMakeThreeLevels) {
  auto f = make({{kUnique}}, scrambled(101));
  EXPECT_EQ(build(*f), 0);
  Bytes k = key_file("K01");
  ASSERT_EQ(k.size(), 15u * 512);
  KeyHeader hd = header(k);
  EXPECT_EQ(hd.node_count, 14u);
  EXPECT_EQ(hd.depth, 3u);
  EXPECT_EQ(hd.last_leaf, 14u);
  Node root = node_of(k, 1);
  EXPECT_EQ(root.numbers, (std::vector<std::uint32_t>{2, 3}));
  Node n2 = node_of(k, 2), n3 = node_of(k, 3);
  EXPECT_EQ(n2.numbers, (std::vector<std::uint32_t>{4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
  // What is left over is not evened out with the neighbour: node 3 has a single child, and leaf 14
  // a single entry.
  EXPECT_EQ(n3.numbers, (std::vector<std::uint32_t>{14}));
  EXPECT_EQ((std::vector<std::uint32_t>{n2.previous, n2.next, n2.parent}), (std::vector<std::uint32_t>{0, 3, 1}));
  EXPECT_EQ((std::vector<std::uint32_t>{n3.previous, n3.next, n3.parent}), (std::vector<std::uint32_t>{2, 0, 1}));
  EXPECT_EQ(root.values[0], n2.values.back());
  EXPECT_EQ(root.values[1], n3.values.back());
  for (std::uint32_t l = 4; l <= 14; ++l) {
    Node leaf = node_of(k, l);
    EXPECT_EQ(leaf.count, l == 14 ? 1u : 10u);
    EXPECT_EQ(leaf.parent, l == 14 ? 3u : 2u);
    EXPECT_EQ(leaf.previous, l == 4 ? 0u : l - 1);
    EXPECT_EQ(leaf.next, l == 14 ? 0u : l + 1);
    // Entries 0 to 9 of node 2 belong to leaves 4 to 13. Leaf 14 hangs under node 3, so node 2 has
    // no entry to compare it with.
    if (l < 14) {
      EXPECT_EQ(n2.values[l - 4], leaf.values.back());
    }
  }
  EXPECT_EQ(node_of(k, 14).values[0].substr(0, 7), name_of(100));
}

TEST_F(BuildTest, DeletedSlotsAndBlankRecordsAreLeftOut) {
  // Bit 0x10 leaves a slot out whatever else is set: 0x11 is skipped just as 0x10 is, while 0x45
  // counts as live. Records 1, 3 and 4 remain, and the blank value of record 3 sorts first because
  // a space is below the letters.
  std::vector<Slot> slots = {{0x01, 0, "C"}, {0x10, 0, "A"}, {0x01, 0, ""}, {0x45, 0, "B"}, {0x11, 0, "D"}};
  auto f = make({{kUnique}, {kUniqueNoBlank}}, slots);
  EXPECT_EQ(build(*f), 0);
  Node all = node_of(key_file("K01"), 1);
  EXPECT_EQ(all.numbers, (std::vector<std::uint32_t>{3, 4, 1}));  // blank, B (held and rewritten), C
  Node named = node_of(key_file("K02"), 1);
  EXPECT_EQ(named.numbers, (std::vector<std::uint32_t>{4, 1}));
  EXPECT_EQ(header(key_file("K02")).first_record, 4u);
  EXPECT_EQ(header(key_file("K02")).last_record, 1u);
}

// BUILD on the file passes over indexes. Keys and indexes share one numbering, so the second of
// them is I02 although it is the sole index.
TEST_F(BuildTest, FileArgumentRebuildsKeysOnlyAndAKeyArgumentItsOwn) {
  auto f = make({{kDuplicates}, {kIndex}}, scrambled(3));
  EXPECT_EQ(build(*f), 0);
  EXPECT_TRUE(files::testing::exists(h.path("CENSUS.K01")));
  EXPECT_FALSE(files::testing::exists(h.path("CENSUS.I02")));
  EXPECT_EQ(Builder(*h.engine).BUILD(*f, 1), 0);
  EXPECT_EQ(header(key_file("I02")).entry_count, 3u);
}

TEST_F(BuildTest, RunsMergeToTheSameFileAsAnInMemorySort) {
  auto f = make({{kDuplicates}}, scrambled(1001));
  Builder small(*h.engine);
  // 1001 entries in lists of 7 fill exactly 143 runs, with no short run at the end.
  small.limits.work_list = 7;   // 143 runs
  small.limits.merge_budget = 1000;  // a few entries a run buffer
  EXPECT_EQ(small.BUILD(*f), 0);
  // Read now, because the second BUILD writes the same K01 again.
  Bytes merged = key_file("K01");
  EXPECT_FALSE(files::testing::exists(h.path("CENSUS.W01")));
  Builder big(*h.engine);
  big.limits.work_list = 5000;
  EXPECT_EQ(big.BUILD(*f), 0);
  EXPECT_EQ(merged, key_file("K01"));
  EXPECT_EQ(header(merged).entry_count, 1001u);
}

// Calls rebuild_key directly, since its result tells the number of runs and BUILD's return code
// does not. That means doing by hand what comes before it: opening the file for building and
// setting up the coder and the report.
TEST_F(BuildTest, MoreEntriesThanTheWorkListHoldsGoThroughARunFile) {
  const std::size_t n = 70000;
  std::vector<Slot> slots = scrambled(n);
  for (std::size_t i = 0; i < n; i += 3) slots[i].data = "SAME";  // equal values, ordered by record
  auto f = make({{kDuplicates}}, slots);
  h.engine->open(*f, files::Purpose::build);
  ASSERT_EQ(h.core->error_code(), 0);
  KeyCoder coder(h.core->national());
  DuplicatesReport report(h.core->dos(), f->fcb.path);
  RebuildResult r = rebuild_key(h.engine->key_files(), coder, *f, 0, report);
  ASSERT_FALSE(r.failed);
  EXPECT_EQ(r.runs, 2u);
  EXPECT_FALSE(files::testing::exists(h.path("CENSUS.W01")));
  Bytes runs = key_file("K01");
  // The limits given here hold all 70000 entries at once, so no run is written; the two files must
  // still be equal byte for byte.
  RebuildResult single = rebuild_key(h.engine->key_files(), coder, *f, 0, report, {200000, 1 << 20});
  EXPECT_EQ(single.runs, 0u);
  EXPECT_EQ(runs, key_file("K01"));
  KeyHeader hd = header(runs);
  EXPECT_EQ(hd.entry_count, n);
  // Each level is a tenth of the one below it: 7000 leaves, then 700, 70, 7 and the root, which
  // gives the depth of 5.
  EXPECT_EQ(hd.node_count, 7000u + 700 + 70 + 7 + 1);
  EXPECT_EQ(hd.depth, 5u);
}

TEST_F(BuildTest, DuplicatesReportOfTheWorkedExample) {
  // Key 2 is unique: A for records 3 and 7, B for 4, 9 and 12.
  std::vector<Slot> slots;
  const char* codes[] = {"C01", "C02", "A", "B", "C05", "C06", "A", "C08", "B", "C10", "C11", "B"};
  // A name has 7 characters, so 32 spaces bring the code to offset 39, where CODE starts.
  for (std::size_t i = 0; i < 12; ++i) slots.push_back({0x01, 0, name_of(i) + std::string(32, ' ') + codes[i]});
  auto f = make({{kDuplicates, true}, {kUnique, true}}, slots);
  // 40 reports duplicates but does not stop the build: the key file is complete, with all 12
  // entries. Key 1 allows duplicates and has no section in the report.
  EXPECT_EQ(build(*f), 40);
  std::string k02 = f->keys[1].path;
  std::string want = "The Following record numbers are duplicates for:\r\n" + k02 +
                     "\r\n\r\nRECORD NUMBER: 3\r\nRECORD NUMBER: 7\r\n"
                     "\r\nRECORD NUMBER: 4\r\nRECORD NUMBER: 9\r\nRECORD NUMBER: 12\r\n";
  Bytes report = files::testing::read_bytes(h.path("CENSUS.BLD"));
  EXPECT_EQ(std::string(report.begin(), report.end()), want);
  EXPECT_EQ(header(key_file("K02")).entry_count, 12u);
  EXPECT_EQ(h.core->error_code(), 40);
}

// Both records have a blank CODE. Key 2 keeps blank values, so two blanks are duplicates of each
// other like any other equal values. A blank line separates the two sections.
TEST_F(BuildTest, TwoUniqueKeysShareOneReport) {
  std::vector<Slot> slots = {{0x01, 0, "X"}, {0x01, 0, "X"}};
  auto f = make({{kUnique}, {kUnique, true}}, slots);
  EXPECT_EQ(build(*f), 40);
  std::string section = "The Following record numbers are duplicates for:\r\n";
  std::string want = section + f->keys[0].path + "\r\n\r\nRECORD NUMBER: 1\r\nRECORD NUMBER: 2\r\n" + "\r\n" +
                     section + f->keys[1].path + "\r\n\r\nRECORD NUMBER: 1\r\nRECORD NUMBER: 2\r\n";
  Bytes report = files::testing::read_bytes(h.path("CENSUS.BLD"));
  EXPECT_EQ(std::string(report.begin(), report.end()), want);
}

TEST_F(BuildTest, TheReportNamesTheKeyFileAsItIsSpelledOnDisk) {
  std::vector<Slot> slots = {{0x01, 0, "X"}, {0x01, 0, "X"}};
  auto f = make({{kUnique}}, slots);
  files::testing::write_bytes(h.path("census.k01"), {});  // copied from an old disk in lower case
  EXPECT_EQ(build(*f), 40);
  Bytes report = files::testing::read_bytes(h.path("CENSUS.BLD"));
  std::string text(report.begin(), report.end());
  EXPECT_NE(text.find("\r\n" + h.path("census.k01") + "\r\n"), std::string::npos) << text;
  // The existing lower-case file is written in place; a second file in upper case beside it would
  // show here on a disk that tells case apart.
  EXPECT_FALSE(files::testing::exists(h.path("CENSUS.K01")));
}

TEST_F(BuildTest, KeysThatAllowDuplicatesAndIndexesAreNeverReported) {
  // An older report with known contents: as nothing is reported, the builds must leave it as it
  // is, neither emptied nor removed.
  files::testing::write_bytes(h.path("CENSUS.BLD"), {'o', 'l', 'd'});
  std::vector<Slot> slots = {{0x01, 0, "X"}, {0x01, 0, "X"}, {0x01, 0, "X"}};
  auto f = make({{kDuplicates}, {kIndex}}, slots);
  EXPECT_EQ(build(*f), 0);
  EXPECT_EQ(Builder(*h.engine).BUILD(*f, 1), 0);
  EXPECT_EQ(header(key_file("I02")).entry_count, 3u);
  EXPECT_EQ(files::testing::read_bytes(h.path("CENSUS.BLD")), (Bytes{'o', 'l', 'd'}));
}

TEST_F(BuildTest, ALogFileStopsTheBuild) {
  auto f = make({{kUnique}}, scrambled(2));
  // An empty log is enough; its presence stops the build, not its contents.
  files::testing::write_bytes(h.path("CENSUS.LOG"), {});
  auto halt = files::testing::halt_of([&] { build(*f); });
  EXPECT_EQ(halt.code, 59);
}

TEST_F(BuildTest, DataFileShorterThanItsRecordCountHalts) {
  FileDecl d = decl_with({{kUnique}});
  // The callback raises the count in the header to 4 while three slots are written, so reading the
  // fourth record runs into the end of the file.
  files::testing::write_bytes(h.path("CENSUS.DAT"), files::testing::data_file_image(d, scrambled(3), [](auto& hd) {
                                hd.record_count = 4;
                              }));
  files::FileVar* f = h.file(d, "CENSUS");
  auto halt = files::testing::halt_of([&] { build(*f); });
  EXPECT_EQ(halt.code, 36);
  EXPECT_EQ(halt.text, "ERROR IN BUILD");
  // The new key file stays as far as it was written: here, not at all.
  EXPECT_EQ(key_file("K01").size(), 0u);
}

TEST_F(BuildTest, KeyFileThatCannotBeCreatedHalts) {
  auto f = make({{kUnique}}, scrambled(3));
  files::testing::write_bytes(h.path("CENSUS.K01"), {});
  // Read-only permission makes the creation fail with DOS error 5, access denied. This holds for
  // an ordinary user; a superuser may write regardless.
  std::filesystem::permissions(h.path("CENSUS.K01"), std::filesystem::perms::owner_read);
  auto halt = files::testing::halt_of([&] { build(*f); });
  EXPECT_EQ(halt.code, 5);
  EXPECT_EQ(halt.text, "ERROR IN BUILD");
}

// Four keys, two of them unique, over records whose names and codes repeat,
// with deleted slots; small work lists, so every key goes through runs.
TEST_F(BuildTest, OneThreadAndManyWriteTheSameFiles) {
  std::vector<Slot> slots;
  for (std::size_t i = 0; i < 3000; ++i) {
    std::string name = name_of((i * 7919) % 2900);  // a hundred names twice
    // Slots i and i + 2900 get the same name and the same code, so key 1 has duplicates as well.
    // The codes are the digits 0 to 6, which gives key 3 long groups of equal values.
    std::string code = std::to_string(i % 2900 % 7);
    slots.push_back({std::uint8_t(i % 11 == 0 ? 0x10 : 0x01), 0, name + std::string(39 - name.size(), ' ') + code});
  }
  auto f = make({{kUnique}, {kDuplicates}, {kUnique, true}, {kDuplicates, true}}, slots);
  std::vector<Bytes> first;
  // Three threads are fewer than the four keys, eight are more. The files of the single thread are
  // the measure for both.
  for (unsigned threads : {1u, 3u, 8u}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    Builder b(*h.engine);
    b.threads = threads;
    b.limits.work_list = 100;
    EXPECT_EQ(b.BUILD(*f), 40);
    std::vector<Bytes> files;
    for (const char* ext : {"K01", "K02", "K03", "K04", "BLD"}) files.push_back(key_file(ext));
    for (int k = 1; k <= 4; ++k) EXPECT_FALSE(files::testing::exists(h.path("CENSUS.W0" + std::to_string(k))));
    if (first.empty()) {
      first = files;
      // Slots 0, 11, 22 up to 2992 are deleted, 273 of them, which leaves 2727 entries.
      EXPECT_EQ(header(files[0]).entry_count, 3000u - 273u);
    } else {
      EXPECT_EQ(files, first);
    }
  }
  // The report has the unique keys' sections in key order.
  std::string report(first[4].begin(), first[4].end());
  auto k01 = report.find(f->keys[0].path), k03 = report.find(f->keys[2].path);
  ASSERT_NE(k01, std::string::npos);
  ASSERT_NE(k03, std::string::npos);
  EXPECT_LT(k01, k03);
}

// Key 2's file cannot be created, key 3 is too long to be a key: BUILD halts
// with key 2's code, as rebuilding key after key would. Key 1 is complete,
// key 3's file untouched.
TEST_F(BuildTest, AFailureNamesTheLowestFailingKeyAndLeavesTheOthers) {
  // With four threads key 3 may fail before key 2 does; the halt must still carry key 2's code, 5.
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    Harness run;
    FileDecl d = decl_with({{kUnique}, {kDuplicates}, {kDuplicates}});
    d.keys[2].components.assign(7, d.keys[2].components[0]);  // 7 names: 273 bytes
    files::testing::write_bytes(run.path("CENSUS.DAT"), files::testing::data_file_image(d, scrambled(40)));
    // The old bytes make any write visible afterwards. They have to be in place before the file
    // becomes read-only.
    files::testing::write_bytes(run.path("CENSUS.K02"), {'o', 'l', 'd'});
    std::filesystem::permissions(run.path("CENSUS.K02"), std::filesystem::perms::owner_read);
    files::testing::write_bytes(run.path("CENSUS.K03"), {'o', 'l', 'd'});
    files::FileVar* f = run.file(d, "CENSUS");
    Builder b(*run.engine);
    b.threads = threads;
    auto halt = files::testing::halt_of([&] { b.BUILD(*f); });
    EXPECT_EQ(halt.code, 5);
    EXPECT_EQ(halt.text, "ERROR IN BUILD");
    EXPECT_EQ(header(files::testing::read_bytes(run.path("CENSUS.K01"))).entry_count, 40u);
    EXPECT_EQ(files::testing::read_bytes(run.path("CENSUS.K02")), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(files::testing::read_bytes(run.path("CENSUS.K03")), (Bytes{'o', 'l', 'd'}));
  }
}

// A failure a person can mend, on a run file that a worker thread writes: the
// program's critical-error handler is asked on the thread that runs BUILD,
// on one thread and on four alike. Retry goes on to the same files; an Abort
// (the handler throws) ends BUILD once every thread has stopped, no run file
// left; a failure no one can mend halts with the request that failed.
TEST_F(BuildTest, DiskErrorsTakeOnePathOnAnyNumberOfThreads) {
  std::vector<Slot> slots;
  for (std::size_t i = 0; i < 2000; ++i) slots.push_back({0x01, 0, name_of((i * 7919) % 2000)});
  // The names are distinct and every CODE is blank, so no key reports duplicates and BUILD returns
  // 0: key 3 is unique but leaves blanks out, and key 4 takes 2000 equal values because it allows
  // them.
  const FileDecl d = decl_with({{kUnique}, {kDuplicates}, {kUniqueNoBlank, true}, {kDuplicates, true}});
  struct Abort {};
  enum class Answer { retry, abort, none };
  auto run_build = [&](unsigned threads, Answer answer, int fault, std::vector<Bytes>* files,
                       std::vector<std::thread::id>* asked) {
    // Each run has its own harness, so files from one run cannot pass for the result of another.
    Harness run;
    files::testing::write_bytes(run.path("CENSUS.DAT"), files::testing::data_file_image(d, slots));
    files::FileVar* f = run.file(d, "CENSUS");
    platform::FileFaults faults;
    // A fault of 0 injects nothing; that run supplies the files the others are compared with.
    if (fault != 0) faults.fail_call(platform::FileService::write, 1, fault);
    run.platform->files.set_faults(&faults);
    run.platform->files.set_critical_error_handler([&](const platform::CriticalError& e) {
      // Recording the thread lets the caller compare it with its own and count how often the
      // handler was asked.
      asked->push_back(std::this_thread::get_id());
      EXPECT_NE(e.path.find(".W0"), std::string::npos) << e.path;
      if (answer == Answer::abort) throw Abort{};
      return answer == Answer::retry ? platform::CriticalAnswer::retry : platform::CriticalAnswer::abort;
    });
    Builder b(*run.engine);
    b.threads = threads;
    b.limits.work_list = 100;
    files::testing::Halt halt;
    bool aborted = false;
    try {
      // On a halt BUILD does not return, so the inner expectation applies to successful builds.
      // The handler's Abort is no halt and passes through halt_of to the catch below.
      halt = files::testing::halt_of([&] { EXPECT_EQ(b.BUILD(*f), 0); });
    } catch (const Abort&) {
      aborted = true;
    }
    // faults is declared after run and so destroyed before it, and the handler refers to locals of
    // this call. Both are unhooked before either goes out of scope.
    run.platform->files.set_faults(nullptr);
    run.platform->files.set_critical_error_handler({});
    // Holds for every outcome: success, Abort and halt alike must have removed the run files.
    for (int k = 1; k <= 4; ++k) EXPECT_FALSE(files::testing::exists(run.path("CENSUS.W0" + std::to_string(k))));
    if (files)
      for (const char* ext : {"K01", "K02", "K03", "K04"})
        files->push_back(files::testing::read_bytes(run.path(std::string("CENSUS.") + ext)));
    EXPECT_EQ(aborted, answer == Answer::abort);
    if (answer == Answer::none) {
      EXPECT_EQ(halt.code, 5);
      EXPECT_EQ(halt.text, "ERROR IN BUILD");
      const HaltRecord& record = run.core->last_halt();
      // The halt record keeps both views of the failure: DOS error 5, which the halt code repeats,
      // and the system's own ENOSPC.
      EXPECT_EQ(record.dos_error, 5);
      EXPECT_EQ(record.failure.os_error, ENOSPC);
      EXPECT_NE(record.failure.name.find("CENSUS.W0"), std::string::npos) << record.failure.name;
    }
  };
  std::vector<Bytes> want;
  std::vector<std::thread::id> none;
  run_build(1, Answer::retry, 0, &want, &none);
  EXPECT_TRUE(none.empty());
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    std::vector<Bytes> got;
    std::vector<std::thread::id> asked;
    run_build(threads, Answer::retry, EIO, &got, &asked);
    // One entry means that a single Retry was enough, and the id shows that the question came to
    // the thread that called BUILD, even with four threads at work.
    EXPECT_EQ(asked, std::vector<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(got, want);
    // The list is shared by the three builds, so it must be emptied for each to be counted by
    // itself.
    asked.clear();
    run_build(threads, Answer::abort, EROFS, nullptr, &asked);
    EXPECT_EQ(asked, std::vector<std::thread::id>{std::this_thread::get_id()});
    asked.clear();
    run_build(threads, Answer::none, ENOSPC, nullptr, &asked);
    EXPECT_TRUE(asked.empty());
  }
}

TEST(BuildThreads, TheEnvironmentCanAskForOneThread) {
  // hardware_concurrency may return 0 when the number is not known, hence the floor of 1.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  struct Case {
    const char* value;
    unsigned want;
  };
  for (const Case& c : {Case{"1", 1}, Case{"3", 3}, Case{"0", cores}, Case{"two", cores}, Case{"", cores}}) {
    SCOPED_TRACE(c.value);
    ::setenv("KT_BUILD_THREADS", c.value, 1);
    // The variable is read anew at each call, so one process can go through the cases in turn. A
    // value such as 0 or a word is no thread count and falls back to the number of cores.
    EXPECT_EQ(default_build_threads(), c.want);
  }
  ::unsetenv("KT_BUILD_THREADS");
  EXPECT_EQ(default_build_threads(), cores);
}

}  // namespace
}  // namespace kt::keys
