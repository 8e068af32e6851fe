// The file statements over the key engine seam: ADD's duplicate test and key
// entries, SET on a key and NEXT in key order, SET positioned by a key value.
// A small in-memory key engine stands in for the B-tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "converters/common/declarations_profile.h"
#include "files/memo_engine.h"
#include "tests/files/harness.h"

namespace kt::files {
namespace {

using testing::Harness;
using testing::text_of;
using Bytes = std::vector<std::uint8_t>;

// Entries per key, kept in key order; the walk index is the ordinal (from 0).
class ListKeys : public KeyEngine {
 public:
  using KeyEngine::build_key_value;
  void build_key_value(const FileVar& file, std::size_t k, std::span<const std::uint8_t> record,
                       std::span<std::uint8_t> out) const override {
    std::size_t at = 0;
    for (const auto& c : file.decl().keys[k].components)
      for (std::size_t i = 0; i < c.length; ++i) {
        auto ch = record[c.offset + i];
        out[at++] = static_cast<std::uint8_t>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
      }
  }
  bool duplicate_test(FileVar& file) override {
    for (std::size_t k = 0; k < file.keys.size(); ++k) {
      Bytes v(file.decl().keys[k].length());
      build_key_value(file, k, v);
      for (const auto& e : entries[k])
        if (e.first == v && (file.decl().keys[k].attr & 0x10) == 0) {
          core->set_error(40);
          return false;
        }
    }
    return true;
  }
  int add_entry(FileVar& file, std::size_t k, std::uint32_t record) override {
    Bytes v(file.decl().keys[k].length());
    build_key_value(file, k, v);
    auto& list = entries[k];
    list.insert(std::upper_bound(list.begin(), list.end(), std::pair{v, record}), {v, record});
    auto& h = file.keys[k].header;
    h.entry_count = static_cast<std::uint32_t>(list.size());
    h.first_record = list.front().second;
    h.last_record = list.back().second;
    ++adds;
    return 0;
  }
  KeyPosition locate(FileVar&, std::size_t k, std::span<const std::uint8_t> value,
                     std::optional<std::uint32_t> record) override {
    auto& list = entries[k];
    Bytes v(value.begin(), value.end());
    auto it = std::lower_bound(list.begin(), list.end(), std::pair{v, record.value_or(0)});
    KeyPosition p;
    if (it == list.end()) return p;
    p.kind = it->first == v ? KeyPosition::found : KeyPosition::before;
    p.record = it->second;
    p.index = static_cast<std::uint32_t>(it - list.begin());
    return p;
  }
  std::uint32_t first_or_nth_entry(FileVar& file, std::uint32_t n) override {
    auto& list = entries[static_cast<std::size_t>(file.fcb.sequence_key)];
    if (n == 0 || n > list.size()) return 0;
    file.fcb.walk.index = n - 1;
    return list[n - 1].second;
  }
  std::uint32_t next_entry(FileVar& file) override {
    auto& list = entries[static_cast<std::size_t>(file.fcb.sequence_key)];
    if (file.fcb.walk.index + 1 >= list.size()) return file.fcb.hdr.record_count + 1;
    return list[++file.fcb.walk.index].second;
  }
  std::uint32_t last_entry(FileVar&, std::size_t k) override {
    return entries[k].empty() ? 0 : entries[k].back().second;
  }

  std::map<std::size_t, std::vector<std::pair<Bytes, std::uint32_t>>> entries;
  Core* core = nullptr;
  int adds = 0;
};

// A file engine of the harness's core over its own storage, with ListKeys as
// its key engine.
struct ListKeyed {
  explicit ListKeyed(Core& core) : storage(core), memos(storage.io), engine(core, storage, keys, memos) {
    keys.core = &core;
  }
  ListKeyed(const ListKeyed&) = delete;
  ListKeyed& operator=(const ListKeyed&) = delete;
  ~ListKeyed() {
    try {
      engine.close_all();
    } catch (...) {
    }
  }
  Storage storage;
  ListKeys keys;
  MemoFiles memos;
  Engine engine;
};

class KeyOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    f = h.file(converters::PRD(), "DATAPRO");
    engine->CREATE(*f);
    ASSERT_EQ(h.core->error_code(), 0);
  }
  void add(const char* file, const char* desc) {
    std::fill(f->record.begin(), f->record.begin() + 33, ' ');
    std::copy_n(file, std::strlen(file), f->record.begin());
    std::copy_n(desc, std::strlen(desc), f->record.begin() + 8);
    engine->ADD(*f);
  }
  std::vector<std::string> read_by(std::size_t k) {
    std::vector<std::string> out;
    engine->SET_KEY(*f, k);
    while (!engine->END_OF_FILE(*f)) {
      engine->NEXT(*f);
      if (h.core->error_code() != 0) break;
      out.push_back(text_of(f->record, 0, 3));
    }
    return out;
  }
  Harness h;
  ListKeyed listed{*h.core};
  ListKeys* keys = &listed.keys;
  Engine* engine = &listed.engine;
  FileVar* f = nullptr;
};

TEST_F(KeyOrder, AddOfADuplicateReturns40AndWritesNothing) {
  add("CENSUS", "Ohio");
  ASSERT_EQ(h.core->error_code(), 0);
  auto size = testing::read_bytes(h.path("DATAPRO.DAT")).size();
  add("census", "Other");
  EXPECT_EQ(h.core->error_code(), 40);
  EXPECT_EQ(f->fcb.hdr.record_count, 1u);
  EXPECT_EQ(testing::read_bytes(h.path("DATAPRO.DAT")).size(), size);
  EXPECT_EQ(keys->adds, 2);  // one entry per key, of the first record only
}

TEST_F(KeyOrder, NextFollowsTheKeyAndEndsAtItsLastEntry) {
  add("CCC", "alpha");
  add("AAA", "gamma");
  add("BBB", "beta");
  EXPECT_EQ(read_by(0), (std::vector<std::string>{"AAA", "BBB", "CCC"}));
  EXPECT_EQ(read_by(1), (std::vector<std::string>{"CCC", "BBB", "AAA"}));
  engine->NEXT(*f);
  EXPECT_EQ(h.core->error_code(), 33);
  // The nth entry.
  engine->SET_KEY(*f, 0, 2);
  engine->NEXT(*f);
  EXPECT_EQ(text_of(f->record, 0, 3), "BBB");
  // After every read each key's value buffer holds the record's key value,
  // as the read left the record: built when it is read.
  std::fill(f->record.begin(), f->record.end(), std::uint8_t{'Z'});
  EXPECT_EQ(text_of(engine->key_value(*f, 0), 0, 3), "BBB");
  EXPECT_EQ(text_of(engine->key_value(*f, 1), 0, 4), "BETA");
  EXPECT_EQ(le::get32(f->keys[0].position, 0), 3u);
}

TEST_F(KeyOrder, SetByAKeyValuePositionsRecordOrder) {
  add("CCC", "x");
  add("AAA", "y");
  add("BBB", "z");
  std::copy_n("BBB", 3, f->record.begin());
  engine->SET_BY_KEY(*f, std::nullopt, 0);
  engine->NEXT(*f);
  EXPECT_EQ(f->fcb.current, 3u);
  EXPECT_TRUE(engine->END_OF_FILE(*f));
  // A value beyond the last entry: positioned at the key's last entry, EOF.
  std::copy_n("ZZZ", 3, f->record.begin());
  engine->SET_BY_KEY(*f, std::nullopt, 0);
  EXPECT_TRUE(engine->END_OF_FILE(*f));
  engine->NEXT(*f);
  EXPECT_EQ(f->fcb.current, 1u);  // CCC, the last entry in key order
  // In key order from a value.
  std::copy_n("AAB", 3, f->record.begin());
  engine->SET_BY_KEY(*f, 0, 0);
  engine->NEXT(*f);
  EXPECT_EQ(text_of(f->record, 0, 3), "BBB");
  engine->NEXT(*f);
  EXPECT_EQ(text_of(f->record, 0, 3), "CCC");
  EXPECT_TRUE(engine->END_OF_FILE(*f));
}

TEST_F(KeyOrder, AppendLeavesTheKeysAlone) {
  add("AAA", "one");
  std::copy_n("BBB", 3, f->record.begin());
  engine->APPEND(*f);
  EXPECT_EQ(h.core->error_code(), 0);
  EXPECT_EQ(keys->adds, 2);
  EXPECT_EQ(engine->RECORDS(*f), 2u);
}

// The program's file engine is made with its key engine: ADD enters the
// record in every key and key order reads it back.
TEST(KeyOrderOfTheProgram, AddEntersTheRecordInEveryKeyAndKeyOrderReadsIt) {
  Harness h;
  auto f = h.file(converters::PRD(), "DATAPRO");
  h.engine->CREATE(*f);
  std::copy_n("CENSUS  Ohio", 12, f->record.begin());
  h.engine->ADD(*f);
  EXPECT_EQ(h.core->error_code(), 0);
  EXPECT_EQ(h.engine->RECORDS(*f), 1u);
  EXPECT_EQ(f->keys[0].header.entry_count, 1u);
  EXPECT_EQ(f->keys[1].header.entry_count, 1u);
  std::fill(f->record.begin(), f->record.end(), ' ');
  h.engine->SET_KEY(*f, 0, 1);
  h.engine->NEXT(*f);
  EXPECT_EQ(h.core->error_code(), 0);
  EXPECT_EQ(text_of(f->record, 0, 6), "CENSUS");
}

}  // namespace
}  // namespace kt::files
