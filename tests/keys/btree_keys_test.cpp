// The key engine under the file statements: ADD keeps every key file current
// and refuses duplicates of unique keys, files read in key order, and the key
// files on disk are exactly the trees the algorithms build.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "engine_fixture.h"
#include "keys/memory_store.h"
#include "tree_check.h"

namespace kt::keys {
namespace {

using testing::Bytes;
using testing::read_bytes;
namespace ft = files::ftype;

// NAME STRING(10), CODE STRING(4), NUM LONG. Keys in this order: CODE_KEY
// (duplicates, no blank entries), NAME_KEY (unique, upper-case), NUM_KEY
// (duplicates, blank entries).
files::FileDecl people() {
  files::FileDecl d;
  d.prefix = "TST";
  d.fields = {{ft::string, "NAME", 0, 10}, {ft::string, "CODE", 10, 4}, {ft::long_, "NUM", 14, 4}};
  d.keys = {{"CODE_KEY", 0x10, {{ft::string, 2, 10, 4}}},
            {"NAME_KEY", 0x20, {{ft::string, 1, 0, 10}}},
            {"NUM_KEY", 0x50, {{ft::long_, 3, 14, 4}}}};
  return d;
}

void fill(files::FileVar& f, const std::string& name, const std::string& code, std::int32_t num) {
  std::fill(f.record.begin(), f.record.end(), std::uint8_t{' '});
  std::copy(name.begin(), name.end(), f.record.begin());
  std::copy(code.begin(), code.end(), f.record.begin() + 10);
  le::put32(f.record, 14, static_cast<std::uint32_t>(num));
}

std::uint32_t entry_count_on_disk(const std::string& key_path) { return le::get32(read_bytes(key_path), 4); }

class PeopleFile : public ::testing::Test {
 protected:
  void SetUp() override {
    f = &run.file(people(), "PEOPLE");
    run.engine->CREATE(*f);
    ASSERT_EQ(run.core->error_code(), 0);
  }
  void add(const std::string& name, const std::string& code, std::int32_t num) {
    fill(*f, name, code, num);
    run.engine->ADD(*f);
  }
  std::vector<std::string> names_in_key_order(std::size_t k) {
    std::vector<std::string> out;
    run.engine->SET_KEY(*f, k);
    while (!run.engine->END_OF_FILE(*f)) {
      run.engine->NEXT(*f);
      if (run.core->error_code() != 0) break;
      out.emplace_back(f->record.begin(), f->record.begin() + 10);
    }
    return out;
  }
  std::string key_path(int n) { return run.path("PEOPLE.K0" + std::to_string(n)); }

  testing::Run run;
  files::FileVar* f = nullptr;
};

TEST_F(PeopleFile, AddKeepsEveryKeyAndReadsInKeyOrder) {
  add("Walker", "B", 3);
  add("adams", "A", 1);
  add("Miller", "C", 2);
  ASSERT_EQ(run.core->error_code(), 0);
  EXPECT_EQ(names_in_key_order(1), (std::vector<std::string>{"adams     ", "Miller    ", "Walker    "}));
  EXPECT_EQ(names_in_key_order(2), (std::vector<std::string>{"adams     ", "Miller    ", "Walker    "}));
  EXPECT_EQ(names_in_key_order(0), (std::vector<std::string>{"adams     ", "Walker    ", "Miller    "}));
  // NEXT past the last entry: 33, end of file stays.
  run.engine->NEXT(*f);
  EXPECT_EQ(run.core->error_code(), err::record_not_available);
  EXPECT_TRUE(run.engine->END_OF_FILE(*f));
  // The NAME_KEY file: header and its one leaf, byte for byte.
  Bytes k2 = read_bytes(key_path(2));
  ASSERT_EQ(k2.size(), 1024u);
  EXPECT_EQ(Bytes(k2.begin(), k2.begin() + 35),
            (Bytes{1, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0,
                   0, 0, 0, 0, 0x20, 35, 1, 14, 0, 1, 0}));
  Bytes leaf(k2.begin() + 512, k2.begin() + 512 + 13 + 3 * 14);
  Bytes expect{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (auto [r, name] : {std::pair{2, "ADAMS     "}, std::pair{3, "MILLER    "}, std::pair{1, "WALKER    "}}) {
    for (int i = 0; i < 4; ++i) expect.push_back(static_cast<std::uint8_t>(i == 0 ? r : 0));
    expect.insert(expect.end(), name, name + 10);
  }
  EXPECT_EQ(leaf, expect);
}

TEST_F(PeopleFile, UniqueKeyRefusesTheValueAgainWithNothingWritten) {
  add("Smith", "A", 1);
  add("Jones", "B", 2);
  const Bytes data = read_bytes(run.path("PEOPLE.DAT"));
  const Bytes k1 = read_bytes(key_path(1)), k2 = read_bytes(key_path(2)), k3 = read_bytes(key_path(3));
  add("SMITH", "C", 3);  // equal to Smith ignoring case
  EXPECT_EQ(run.core->error_code(), err::duplicate_key);
  EXPECT_EQ(run.engine->RECORDS(*f), 2u);
  EXPECT_EQ(read_bytes(run.path("PEOPLE.DAT")), data);
  EXPECT_EQ(read_bytes(key_path(1)), k1);  // tested before the unique key, still untouched
  EXPECT_EQ(read_bytes(key_path(2)), k2);
  EXPECT_EQ(read_bytes(key_path(3)), k3);
  add("Smyth", "C", 3);
  EXPECT_EQ(run.core->error_code(), 0);
  EXPECT_EQ(run.engine->RECORDS(*f), 3u);
}

TEST_F(PeopleFile, BlankValueGetsNoEntryWithoutTheBlankEntryFlag) {
  add("Smith", "    ", 0);  // blank CODE; NUM 0 is blank too, but NUM_KEY keeps blanks
  add("Jones", "B", 2);
  EXPECT_EQ(entry_count_on_disk(key_path(1)), 1u);
  EXPECT_EQ(entry_count_on_disk(key_path(2)), 2u);
  EXPECT_EQ(entry_count_on_disk(key_path(3)), 2u);
  EXPECT_EQ(names_in_key_order(0), (std::vector<std::string>{"Jones     "}));
}

TEST_F(PeopleFile, EntriesAddedDuringAKeyOrderWalkAreMetInOrder) {
  for (auto n : {"B", "D", "F", "H"}) add(n, "X", 1);
  run.engine->SET_KEY(*f, 1);
  std::vector<std::string> seen;
  run.engine->NEXT(*f);
  seen.emplace_back(f->record.begin(), f->record.begin() + 1);  // B
  add("C", "X", 1);  // lands right after the walk's entry
  add("A", "X", 1);  // behind the walk
  for (;;) {
    run.engine->NEXT(*f);
    if (run.core->error_code() != 0) break;
    seen.emplace_back(f->record.begin(), f->record.begin() + 1);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"B", "C", "D", "F", "H"}));
}

TEST_F(PeopleFile, AddEntryOnAClosedKeyGives37) {
  run.engine->CLOSE(*f);
  EXPECT_EQ(run.keys().add_entry(*f, 0, 1), err::file_not_open);
  auto pos = run.keys().locate(*f, 0, Bytes(4, ' '), std::nullopt);
  EXPECT_EQ(pos.error, err::file_not_open);
}

// One key of length 43 (capacity 10), built through ADD on disk and in memory
// from the same values: the key file is byte for byte the memory image.
files::FileDecl wide() {
  files::FileDecl d;
  d.prefix = "WID";
  d.fields = {{ft::string, "TEXT", 0, 43}};
  d.keys = {{"TEXT_KEY", 0x10, {{ft::string, 1, 0, 43}}}};
  return d;
}

TEST(KeyFileOnDisk, IsExactlyTheTreeOfTheAlgorithms) {
  testing::Run run;
  files::FileVar* f = &run.file(wide(), "WIDE");
  run.engine->CREATE(*f);
  ASSERT_EQ(run.core->error_code(), 0);
  MemoryNodeStore mem(43, 0x10);
  KeyTree tree(mem, 43);
  std::mt19937 rng(11);
  for (std::uint32_t r = 1; r <= 400; ++r) {
    std::string text = "V" + std::to_string(std::uniform_int_distribution<int>(0, 150)(rng));
    text.resize(43, ' ');
    std::copy(text.begin(), text.end(), f->record.begin());
    run.engine->ADD(*f);
    ASSERT_EQ(run.core->error_code(), 0);
    tree.add(Bytes(text.begin(), text.end()), r, nullptr);
  }
  ASSERT_EQ(keys::testing::check_tree(mem, 43), "");
  EXPECT_GE(mem.header().depth, 3);
  EXPECT_EQ(read_bytes(run.path("WIDE.K01")), mem.image());
}

TEST(KeyFileOnDisk, DamagedSeparatorHaltsWithTheKeyFilePath) {
  testing::Run run;
  files::FileVar* f = &run.file(wide(), "WIDE");
  run.engine->CREATE(*f);
  auto add = [&](int x) {
    std::string text = std::to_string(1000 + x);
    text.resize(43, ' ');
    std::copy(text.begin(), text.end(), f->record.begin());
    run.engine->ADD(*f);
  };
  for (int x = 10; x <= 100; x += 10) add(x);
  add(5);  // root 3 over leaves 2 (5..50) and 1 (60..100)
  for (int x = 61; x <= 65; ++x) add(x);
  for (int x = 6; x <= 9; ++x) add(x);  // both leaves full
  run.engine->CLOSE(*f);
  {
    // Spoil leaf 1's separator in the root node (node 3, entry 1).
    std::fstream io(run.path("WIDE.K01"), std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(3 * 512 + 13 + 47 + 4);
    io.put('9');
  }
  const std::uint32_t before = entry_count_on_disk(run.path("WIDE.K01"));
  testing::Halt h = testing::halt_of([&] { add(66); });
  EXPECT_EQ(h.code, err::invalid_key_file);
  EXPECT_NE(h.text.find("WIDE.K01"), std::string::npos) << h.text;
  EXPECT_EQ(entry_count_on_disk(run.path("WIDE.K01")), before);
}

// Sixty records over a three-level tree, added in a scrambled order: value
// Vnnn for record r. Each SET form names its place in key order.
class WideFile : public ::testing::Test {
 protected:
  void SetUp() override {
    f = &run.file(wide(), "WIDE");
    run.engine->CREATE(*f);
    for (int i = 0; i < 60; ++i) {
      int x = (i * 37) % 60;  // 0, 37, 14, 51, ... every value once
      put(x);
      run.engine->ADD(*f);
      record_of[x] = f->fcb.current;
    }
  }
  void put(int x) {
    std::string text = "V" + std::to_string(100 + 2 * x);  // V100, V102, ... V218
    text.resize(43, ' ');
    std::copy(text.begin(), text.end(), f->record.begin());
  }
  std::string next() {
    run.engine->NEXT(*f);
    if (run.core->error_code() != 0) return "33";
    return std::string(f->record.begin(), f->record.begin() + 4);
  }
  testing::Run run;
  files::FileVar* f = nullptr;
  std::uint32_t record_of[60] = {};
};

TEST_F(WideFile, SetOnTheKeyAtAnOrdinal) {
  run.engine->SET_KEY(*f, 0, 25);
  EXPECT_FALSE(run.engine->END_OF_FILE(*f));
  EXPECT_EQ(next(), "V148");
  EXPECT_EQ(next(), "V150");
  run.engine->SET_KEY(*f, 0, 1000);  // capped at the last entry
  EXPECT_TRUE(run.engine->END_OF_FILE(*f));
  EXPECT_EQ(next(), "V218");
  EXPECT_EQ(next(), "33");
}

TEST_F(WideFile, SetOnTheKeyByAValue) {
  put(15);  // V130
  run.engine->SET_BY_KEY(*f, 0, 0);
  EXPECT_EQ(next(), "V130");
  EXPECT_EQ(next(), "V132");
  std::string between = "V131";
  between.resize(43, ' ');
  std::copy(between.begin(), between.end(), f->record.begin());
  run.engine->SET_BY_KEY(*f, 0, 0);
  EXPECT_EQ(next(), "V132");
  // With a record number: the entry (value, record) or the first after it.
  put(15);
  run.engine->SET_BY_KEY(*f, 0, 0, record_of[15] + 1);
  EXPECT_EQ(next(), "V132");
  put(59);  // V218, the last entry; beyond it the sequence is at its end
  std::string beyond = "V3";
  beyond.resize(43, ' ');
  std::copy(beyond.begin(), beyond.end(), f->record.begin());
  run.engine->SET_BY_KEY(*f, 0, 0);
  EXPECT_TRUE(run.engine->END_OF_FILE(*f));
}

TEST_F(WideFile, RecordOrderFromAKeyPosition) {
  put(40);  // V180
  run.engine->SET_BY_KEY(*f, std::nullopt, 0);
  run.engine->NEXT(*f);
  EXPECT_EQ(f->fcb.current, record_of[40]);
  run.engine->NEXT(*f);
  EXPECT_EQ(f->fcb.current, record_of[40] + 1);
}

TEST(KeyFileOnDisk, KeyTooLongForTwoEntriesANodeIsRefused) {
  testing::Run run;
  files::FileDecl d;
  d.prefix = "LNG";
  d.fields = {{ft::string, "TEXT", 0, 246}};
  d.keys = {{"TEXT_KEY", 0x10, {{ft::string, 1, 0, 246}}}};
  files::FileVar* f = &run.file(d, "LONG");
  run.engine->CREATE(*f);
  ASSERT_EQ(run.core->error_code(), 0);
  testing::Halt h = testing::halt_of([&] { run.engine->ADD(*f); });
  EXPECT_EQ(h.code, err::invalid_key_declaration);
  EXPECT_NE(h.text.find("LONG.K01"), std::string::npos) << h.text;
}

}  // namespace
}  // namespace kt::keys
