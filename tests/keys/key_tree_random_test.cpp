// Many thousands of entries with random values, many of them equal, on keys
// of small node capacity: every tree rule holds after each batch, and the
// key-order walk gives exactly the sorted entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "keys/key_tree.h"
#include "keys/key_value.h"
#include "keys/memory_store.h"
#include "tree_check.h"

namespace kt::keys {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::Entry;

// The first two bytes hold x with the high byte first, so values sort as x does. Equal x gives
// equal bytes, so distinct bounds the number of different values. For x = 300 the value starts 01
// 2C and ends in 34, which is 2100 modulo 256.
Bytes random_value(std::mt19937& rng, std::size_t len, std::uint32_t distinct) {
  Bytes v(len, 0);
  std::uint32_t x = std::uniform_int_distribution<std::uint32_t>(0, distinct - 1)(rng);
  v[0] = static_cast<std::uint8_t>(x >> 8);
  v[1] = static_cast<std::uint8_t>(x);
  v[len - 1] = static_cast<std::uint8_t>(x * 7);  // a difference at the far end too
  return v;
}

bool entry_less(const Entry& a, const Entry& b) { return compare_entries(a.value, a.record, b.value, b.record) < 0; }

// Goes from the first entry on until the tree returns 0 or a number above count, so count must be
// the highest record number added. The value is copied from the walk's leaf before next_entry
// moves on.
std::vector<Entry> walk_all(KeyTree& tree, std::uint32_t count) {
  std::vector<Entry> out;
  KeyWalk w;
  std::uint32_t r = tree.first_or_nth(w, 1);
  while (r != 0 && r <= count) {
    NodeView v(w.leaf, tree.entry_size());
    out.push_back({r, Bytes(v.value(w.index).begin(), v.value(w.index).end())});
    r = tree.next_entry(w, count);
  }
  return out;
}

// The capacity is what the key length must lead to, not a setting; the first test checks it
// against the store's header.
struct Shape {
  std::size_t key_length;
  unsigned capacity;
  std::uint32_t distinct;
};

void PrintTo(const Shape& s, std::ostream* os) {
  *os << "key length " << s.key_length << ", " << s.capacity << " a node, " << s.distinct << " distinct";
}

class RandomAdds : public ::testing::TestWithParam<Shape> {};

TEST_P(RandomAdds, DuplicatesKeyStaysSoundAndSorted) {
  const Shape s = GetParam();
  MemoryNodeStore store(s.key_length, 0x10);
  ASSERT_EQ(store.header().capacity, s.capacity);
  KeyTree tree(store, s.key_length);
  // The seed depends on the shape alone, so a failing run can be repeated.
  std::mt19937 rng(static_cast<unsigned>(s.key_length * 31 + s.distinct));
  const std::uint32_t n = 4000;
  std::vector<std::uint32_t> records(n);
  std::iota(records.begin(), records.end(), 1u);
  // Record numbers arrive out of order, so an entry with an equal value often belongs before one
  // already there.
  std::shuffle(records.begin(), records.end(), rng);
  std::vector<Entry> expect;
  for (std::uint32_t i = 0; i < n; ++i) {
    Bytes v = random_value(rng, s.key_length, s.distinct);
    tree.add(v, records[i], nullptr);
    expect.push_back({records[i], v});
    // Checking the whole tree after each add would be slow, so it happens every 97 entries and
    // after the last.
    if (i % 97 == 0 || i + 1 == n) {
      std::string f = testing::check_tree(store, s.key_length);
      ASSERT_EQ(f, "") << "after " << i + 1 << " entries";
    }
  }
  std::sort(expect.begin(), expect.end(), entry_less);
  // The entries are read in two ways, from the leaves in the store and by walking through the
  // tree, and both must match the sorted list.
  EXPECT_EQ(testing::leaf_entries(store, s.key_length), expect);
  EXPECT_EQ(walk_all(tree, n), expect);
  // A lower bound only. At four entries a node, 4000 entries need 1000 full leaves, then 250, 63,
  // 16, 4 and 1, which is six levels.
  EXPECT_GE(store.header().depth, s.capacity <= 4 ? 5 : 3);

  // Locate agrees with a search of the sorted entries.
  for (int i = 0; i < 300; ++i) {
    // Drawing from five more values than were added lets some lie past the last entry and reach
    // after_end.
    Bytes v = random_value(rng, s.key_length, s.distinct + 5);
    auto it = std::lower_bound(expect.begin(), expect.end(), v,
                               [](const Entry& e, const Bytes& x) { return compare_values(e.value, x) < 0; });
    Position p = tree.locate(v);
    if (it == expect.end()) {
      EXPECT_EQ(p.kind, PosKind::after_end);
    } else {
      EXPECT_EQ(p.kind, it->value == v ? PosKind::found : PosKind::before);
      // Among equal values locate gives the lowest record number, the same entry that lower_bound
      // finds.
      EXPECT_EQ(p.record, it->record);
    }
  }
  // Every ordinal names the entry at that place.
  for (std::uint32_t i = 1; i <= n; i += 211) EXPECT_EQ(tree.at_ordinal(i).record, expect[i - 1].record);
}

TEST_P(RandomAdds, UniqueKeyProbesBeforeEveryAdd) {
  const Shape s = GetParam();
  MemoryNodeStore store(s.key_length, 0x00);
  KeyTree tree(store, s.key_length);
  std::mt19937 rng(static_cast<unsigned>(s.key_length + 7));
  std::set<Bytes> present;
  std::vector<Entry> expect;
  std::uint32_t record = 0;
  for (int i = 0; i < 3000; ++i) {
    // 3000 draws from 2500 values must repeat some, so both answers of the probe are exercised.
    Bytes v = random_value(rng, s.key_length, 2500);
    const bool dup = tree.duplicate_probe(v);
    ASSERT_EQ(dup, present.count(v) == 1);
    if (dup) continue;
    // The number goes up only for values that are added, so records run from 1 without gaps and
    // the last one can end the walk.
    tree.add(v, ++record, nullptr);  // starts at the probe's leaf hint
    present.insert(v);
    expect.push_back({record, v});
    if (i % 101 == 0) {
      ASSERT_EQ(testing::check_tree(store, s.key_length), "") << "after " << record;
    }
  }
  // The check in the loop is skipped when its turn falls on a duplicate, so the finished tree is
  // checked once more.
  ASSERT_EQ(testing::check_tree(store, s.key_length), "");
  std::sort(expect.begin(), expect.end(), entry_less);
  EXPECT_EQ(walk_all(tree, record), expect);
}

// An entry is the value and four bytes, in a node of 512: at 245 bytes two entries take 498 and a
// third does not fit.
INSTANTIATE_TEST_SUITE_P(SmallNodes, RandomAdds,
                         ::testing::Values(Shape{245, 2, 300}, Shape{150, 3, 60}, Shape{100, 4, 1000},
                                           Shape{43, 10, 40}),
                         [](const ::testing::TestParamInfo<Shape>& p) {
                           // The suffix is part of the test's name, so the capacities in the list
                           // must differ from one another.
                           return "capacity" + std::to_string(p.param.capacity);
                         });

// Entries added while a walk is under way: with the moved flag answered by
// locating the saved entry again, the walk still sees every entry once.
TEST(RandomAddsWhileWalking, WalkSeesEveryEntryOnceInOrder) {
  const std::size_t len = 150;
  MemoryNodeStore store(len, 0x10);
  KeyTree tree(store, len);
  std::mt19937 rng(5);
  std::uint32_t record = 0;
  for (int i = 0; i < 500; ++i) tree.add(random_value(rng, len, 400), ++record, nullptr);
  KeyWalk w;
  std::uint32_t r = tree.first_or_nth(w, 1);
  std::vector<Entry> walked;
  while (r <= record) {
    NodeView v(w.leaf, len + 4);
    // The value is copied before the adds, because it is what finds the place again if the entry
    // moves.
    Entry at{r, Bytes(v.value(w.index).begin(), v.value(w.index).end())};
    walked.push_back(at);
    // Passing the walk lets add set its moved flag when the saved place no longer holds.
    for (int j = 0; j < 3; ++j) tree.add(random_value(rng, len, 400), ++record, &w);
    if (w.moved) {
      // Value and record together name one entry, even among equal values. Leaf copy, node and
      // index are then replaced together, and the flag is cleared for the next round.
      Position p = tree.locate(at.value, at.record);
      ASSERT_EQ(p.kind, PosKind::found);
      w.leaf = p.copy;
      w.node = p.node;
      w.index = p.index;
      w.moved = false;
    }
    // The record limit has grown by three since the last step and must be passed anew, or an entry
    // just added would look like the end.
    r = tree.next_entry(w, record);
  }
  ASSERT_EQ(testing::check_tree(store, len), "");
  EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end(), entry_less));
  std::set<std::uint32_t> once;
  // insert reports false for a record number met before, so a repeated visit fails here. Entries
  // added behind the walk are not visited, so no total is compared.
  for (const auto& e : walked) EXPECT_TRUE(once.insert(e.record).second);
}

}  // namespace
}  // namespace kt::keys
