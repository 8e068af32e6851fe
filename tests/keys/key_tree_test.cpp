// Adding entries and walking a key, on a key of length 43 (capacity 10) held
// in memory, node by node and byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "keys/key_tree.h"
#include "keys/memory_store.h"
#include "tree_check.h"

namespace kt::keys {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t len = 43;

// A key value whose order is that of x.
Bytes val(std::uint32_t x) {
  Bytes v(len, ' ');
  for (int i = 0; i < 4; ++i) v[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(x >> (24 - 8 * i));
  return v;
}

// A node block composed by hand: links and (number, value) entries.
Block node(std::uint32_t next, std::uint32_t previous, std::uint32_t parent,
           const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries) {
  Block b{};
  NodeView v(b, len + 4);
  v.set_next(next);
  v.set_previous(previous);
  v.set_parent(parent);
  for (const auto& [number, x] : entries) v.insert(v.count(), number, val(x));
  return b;
}

struct Key {
  MemoryNodeStore store{len, 0x10, 4};
  KeyTree tree{store, len};
  files::KeyHeader& h = store.header();
  // Records are numbered in the order they are added unless given.
  std::uint32_t next_record = 1;
  std::uint32_t add(std::uint32_t x, KeyWalk* walk = nullptr) {
    tree.add(val(x), next_record, walk);
    return next_record++;
  }
  void add_record(std::uint32_t x, std::uint32_t r) { tree.add(val(x), r, nullptr); }
  std::string check() { return testing::check_tree(store, len); }
};

TEST(KeyTree, CapacityOfALength43Key) {
  Key k;
  EXPECT_EQ(k.h.capacity, 10);
  EXPECT_EQ(k.h.entry_size, 47);
}

TEST(KeyTree, AscendingValuesFillLeafAfterLeafWithoutSplits) {
  Key k;
  for (std::uint32_t x = 1; x <= 235; ++x) k.add(x);
  ASSERT_EQ(k.check(), "");
  // 24 leaves of 10 and one of 5, numbered in the order they were started:
  // every leaf is full except the last, and holds consecutive records.
  auto entries = testing::leaf_entries(k.store, len);
  ASSERT_EQ(entries.size(), 235u);
  Block b;
  std::uint32_t n = 1, leaves = 0, prev_leaf = 0;
  std::uint32_t record = 1;
  for (; n != 0; ++leaves) {
    k.store.get(n, b);
    NodeView v(b, len + 4);
    EXPECT_GT(n, prev_leaf);
    EXPECT_EQ(v.count(), v.next() == 0 ? 5u : 10u) << "leaf " << n;
    for (unsigned i = 0; i < v.count(); ++i) EXPECT_EQ(v.number(i), record++);
    prev_leaf = n;
    n = v.next();
  }
  EXPECT_EQ(leaves, 24u);
  EXPECT_EQ(k.h.depth, 3);
  EXPECT_EQ(k.h.first_record, 1u);
  EXPECT_EQ(k.h.last_record, 235u);
  // Leaf 1 byte for byte: full, next leaf 2, parent 3 (the first root).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> e;
  for (std::uint32_t x = 1; x <= 10; ++x) e.push_back({x, x});
  EXPECT_EQ(k.store.node(1), node(2, 0, 3, e));
}

TEST(KeyTree, FullRootLeafAndAValueBelowAllOthers) {
  Key k;
  for (std::uint32_t x = 10; x <= 100; x += 10) k.add(x);  // records 1..10
  ASSERT_EQ(k.h.depth, 1);
  const std::uint32_t r = k.add(5);  // record 11
  ASSERT_EQ(k.check(), "");
  EXPECT_EQ(k.store.node(2), node(1, 0, 3, {{11, 5}, {1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 50}}));
  EXPECT_EQ(k.store.node(1), node(0, 2, 3, {{6, 60}, {7, 70}, {8, 80}, {9, 90}, {10, 100}}));
  EXPECT_EQ(k.store.node(3), node(0, 0, 0, {{2, 50}, {1, 100}}));
  EXPECT_EQ(k.h.root, 3u);
  EXPECT_EQ(k.h.depth, 2);
  EXPECT_EQ(k.h.node_count, 3u);
  EXPECT_EQ(k.h.last_leaf, 1u);
  EXPECT_EQ(k.h.entry_count, 11u);
  EXPECT_EQ(k.h.first_record, r);
  EXPECT_EQ(k.h.last_record, 10u);
  // The header block as written after the entry.
  auto image = k.store.image();
  ASSERT_EQ(image.size(), 4u * 512);
  const Bytes head(image.begin(), image.begin() + 35);
  EXPECT_EQ(head, (Bytes{3, 0, 0, 0, 11, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 10, 0, 0, 0, 11, 0, 0, 0,
                         0, 0, 0, 0, 0x10, 10, 4, 47, 0, 2, 0}));
  EXPECT_EQ(k.store.header_writes(), 11u);
}

// Nodes 2 (6 entries: 5..50) and 1 (60..100), then node 1 filled to 10.
Key two_leaves_right_full() {
  Key k;
  for (std::uint32_t x = 100; x <= 1000; x += 100) k.add(x);  // records 1..10
  k.add(50);                                                 // record 11
  for (std::uint32_t x = 610; x <= 650; x += 10) k.add(x);     // records 12..16 into node 1
  return k;
}

TEST(KeyTree, FullLeafPassesItsFirstEntryToTheLeftNeighbour) {
  Key k = two_leaves_right_full();
  ASSERT_EQ(k.check(), "");
  ASSERT_EQ(NodeView(const_cast<Block&>(k.store.node(1)), len + 4).count(), 10u);
  const std::uint32_t nodes = k.h.node_count;
  const std::uint32_t r = k.add(660);  // after node 1's first entry (600)
  ASSERT_EQ(k.check(), "");
  EXPECT_EQ(k.h.node_count, nodes);
  EXPECT_EQ(k.store.node(2), node(1, 0, 3, {{11, 50}, {1, 100}, {2, 200}, {3, 300}, {4, 400}, {5, 500}, {6, 600}}));
  EXPECT_EQ(k.store.node(1), node(0, 2, 3, {{12, 610}, {13, 620}, {14, 630}, {15, 640}, {16, 650}, {r, 660},
                                            {7, 700}, {8, 800}, {9, 900}, {10, 1000}}));
  EXPECT_EQ(k.store.node(3), node(0, 0, 0, {{2, 600}, {1, 1000}}));
}

TEST(KeyTree, InsertAtTheFrontOfAFullLeafPassesTheNewEntryItself) {
  Key k = two_leaves_right_full();
  k.add(660);
  const std::uint32_t r = k.add(605);  // belongs at index 0 of node 1
  ASSERT_EQ(k.check(), "");
  EXPECT_EQ(k.h.node_count, 3u);
  EXPECT_EQ(k.store.node(2),
            node(1, 0, 3, {{11, 50}, {1, 100}, {2, 200}, {3, 300}, {4, 400}, {5, 500}, {6, 600}, {r, 605}}));
  EXPECT_EQ(NodeView(const_cast<Block&>(k.store.node(1)), len + 4).count(), 10u);
  EXPECT_EQ(k.store.node(3), node(0, 0, 0, {{2, 605}, {1, 1000}}));
}

// Values 10, 20, ... 1100 (records 1 to 110): full leaves 1, 2, 4 ... 12;
// internal node 3 full over leaves 1, 2, 4 ... 11, node 13 over leaf 12, and
// root 14 over 3 and 13.
Key three_levels() {
  Key k;
  for (std::uint32_t x = 10; x <= 1100; x += 10) k.add(x);
  return k;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> leaf_run(std::uint32_t first_record, std::uint32_t n) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> e;
  for (std::uint32_t r = first_record; r < first_record + n; ++r) e.emplace_back(r, 10 * r);
  return e;
}

TEST(KeyTree, ASplitReachesAFullInternalNodeWithoutALeftNeighbour) {
  Key k = three_levels();
  ASSERT_EQ(k.check(), "");
  ASSERT_EQ(k.h.node_count, 14u);
  ASSERT_EQ(k.store.node(3), node(13, 0, 14, {{1, 100}, {2, 200}, {4, 300}, {5, 400}, {6, 500}, {7, 600},
                                             {8, 700}, {9, 800}, {10, 900}, {11, 1000}}));
  const std::uint32_t r = k.add(15);  // record 111 into full leaf 1, which has no left neighbour
  ASSERT_EQ(k.check(), "");
  EXPECT_EQ(k.store.node(15), node(1, 0, 16, {{1, 10}, {r, 15}, {2, 20}, {3, 30}, {4, 40}, {5, 50}}));
  EXPECT_EQ(k.store.node(1), node(2, 15, 3, leaf_run(6, 5)));
  EXPECT_EQ(k.store.node(16), node(3, 0, 14, {{15, 50}}));
  EXPECT_EQ(k.store.node(3), node(13, 16, 14, {{1, 100}, {2, 200}, {4, 300}, {5, 400}, {6, 500}, {7, 600},
                                               {8, 700}, {9, 800}, {10, 900}, {11, 1000}}));
  EXPECT_EQ(k.store.node(14), node(0, 0, 0, {{16, 50}, {3, 1000}, {13, 1100}}));
  EXPECT_EQ(k.h.node_count, 16u);
  EXPECT_EQ(k.h.root, 14u);
  EXPECT_EQ(k.h.depth, 3);
  EXPECT_EQ(k.h.entry_count, 111u);
  EXPECT_EQ(k.h.first_record, 1u);
}

TEST(KeyTree, AFullInternalNodePassesItsFirstEntryToItsLeftNeighbour) {
  Key k = three_levels();
  k.add(15);                          // node 16 now stands left of node 3, with room
  const std::uint32_t r = k.add(215);  // record 112 into full leaf 4, whose left neighbour 2 is full
  ASSERT_EQ(k.check(), "");
  EXPECT_EQ(k.store.node(17), node(4, 2, 3, {{21, 210}, {r, 215}, {22, 220}, {23, 230}, {24, 240}, {25, 250}}));
  EXPECT_EQ(k.store.node(4), node(5, 17, 3, leaf_run(26, 5)));
  EXPECT_EQ(k.store.node(2), node(17, 1, 3, leaf_run(11, 10)));
  // Node 3 gave its first child, leaf 1, to node 16 and took the separator of 17.
  EXPECT_EQ(k.store.node(3), node(13, 16, 14, {{2, 200}, {17, 250}, {4, 300}, {5, 400}, {6, 500}, {7, 600},
                                               {8, 700}, {9, 800}, {10, 900}, {11, 1000}}));
  EXPECT_EQ(k.store.node(16), node(3, 0, 14, {{15, 50}, {1, 100}}));
  EXPECT_EQ(k.store.node(1), node(2, 15, 16, leaf_run(6, 5)));
  EXPECT_EQ(k.store.node(14), node(0, 0, 0, {{16, 100}, {3, 1000}, {13, 1100}}));
  EXPECT_EQ(k.h.node_count, 17u);
  EXPECT_EQ(k.h.entry_count, 112u);
}

TEST(KeyTree, EqualValuesStayInRecordNumberOrder) {
  Key k;
  k.add_record(42, 7);
  k.add_record(42, 3);
  ASSERT_EQ(k.check(), "");
  auto e = testing::leaf_entries(k.store, len);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].record, 3u);
  EXPECT_EQ(e[1].record, 7u);
  EXPECT_EQ(k.h.first_record, 3u);
  EXPECT_EQ(k.h.last_record, 7u);
}

TEST(KeyTree, DuplicateProbeAndItsLeafHint) {
  Key k;
  for (std::uint32_t x = 10; x <= 300; x += 10) k.add(x);
  EXPECT_TRUE(k.tree.duplicate_probe(val(150)));
  EXPECT_EQ(k.store.leaf_hint(), 0u);
  EXPECT_FALSE(k.tree.duplicate_probe(val(155)));
  const std::uint32_t hint = k.store.leaf_hint();
  Position p = k.tree.locate(val(155));
  EXPECT_EQ(hint, p.node);
  EXPECT_FALSE(k.tree.duplicate_probe(val(999)));
  EXPECT_EQ(k.store.leaf_hint(), k.h.last_leaf);
  // The insertion that follows the probe starts at the hinted leaf.
  k.tree.duplicate_probe(val(155));
  k.add(155);
  EXPECT_EQ(k.store.leaf_hint(), 0u);
  EXPECT_EQ(k.check(), "");
  Key empty;
  EXPECT_FALSE(empty.tree.duplicate_probe(val(1)));
}

TEST(KeyTree, LocateWithAndWithoutRecordNumber) {
  Key k;
  k.add_record(10, 1);
  k.add_record(20, 2);
  k.add_record(20, 5);
  k.add_record(30, 3);
  Position p = k.tree.locate(val(20));
  EXPECT_EQ(p.kind, PosKind::found);
  EXPECT_EQ(p.record, 2u);
  p = k.tree.locate(val(20), 5);
  EXPECT_EQ(p.kind, PosKind::found);
  EXPECT_EQ(p.record, 5u);
  p = k.tree.locate(val(20), 4);  // the first entry after (20, 4)
  EXPECT_EQ(p.kind, PosKind::before);
  EXPECT_EQ(p.record, 5u);
  p = k.tree.locate(val(25));
  EXPECT_EQ(p.kind, PosKind::before);
  EXPECT_EQ(p.record, 3u);
  p = k.tree.locate(val(31));
  EXPECT_EQ(p.kind, PosKind::after_end);
  EXPECT_EQ(p.node, k.h.last_leaf);
  EXPECT_EQ(p.index, 4u);
}

TEST(KeyTree, OrdinalPositions) {
  Key empty;
  Position p = empty.tree.at_ordinal(1);
  EXPECT_EQ(p.kind, PosKind::after_end);
  EXPECT_EQ(p.node, 1u);
  EXPECT_EQ(p.index, 0u);
  Key k;
  for (std::uint32_t x = 1; x <= 25; ++x) k.add(x * 2);
  p = k.tree.at_ordinal(13);
  EXPECT_EQ(p.kind, PosKind::found);
  EXPECT_EQ(p.record, 13u);
  EXPECT_EQ(k.tree.at_ordinal(26).kind, PosKind::after_end);
  KeyWalk w;
  EXPECT_EQ(k.tree.first_or_nth(w, 0), 0u);
  EXPECT_EQ(k.tree.first_or_nth(w, 26), 0u);
  EXPECT_EQ(k.tree.first_or_nth(w, 21), 21u);
  EXPECT_EQ(k.tree.last_entry(w), 25u);
  EXPECT_EQ(empty.tree.last_entry(w), 0u);
}

TEST(KeyTree, NextEntryPastTheLastGivesRecordCountPlusOneTwice) {
  Key k;
  for (std::uint32_t x = 1; x <= 12; ++x) k.add(x);
  KeyWalk w;
  std::vector<std::uint32_t> seen{k.tree.first_or_nth(w, 1)};
  for (int i = 0; i < 11; ++i) seen.push_back(k.tree.next_entry(w, 12));
  for (std::uint32_t i = 0; i < 12; ++i) EXPECT_EQ(seen[i], i + 1);
  const std::uint32_t node = w.node, index = w.index;
  EXPECT_EQ(k.tree.next_entry(w, 12), 13u);
  EXPECT_EQ(k.tree.next_entry(w, 12), 13u);
  EXPECT_EQ(w.node, node);
  EXPECT_EQ(w.index, index);
  // An entry added later behind the end is reached from the kept position.
  k.add(13, &w);
  EXPECT_EQ(k.tree.next_entry(w, 13), 13u);
}

TEST(KeyTree, SingleNodeTreeIsWalkedInTheRootCopy) {
  Key k;
  k.add(10);
  k.add(30);
  KeyWalk w;
  EXPECT_EQ(k.tree.first_or_nth(w, 1), 1u);
  k.add(20, &w);  // record 3 lands after the walk's entry in the root leaf
  EXPECT_TRUE(w.moved);
  EXPECT_EQ(k.tree.next_entry(w, 3), 3u);
  EXPECT_EQ(k.tree.next_entry(w, 3), 2u);
}

TEST(KeyTree, AddedEntryInTheWalkedLeafSetsTheMovedFlag) {
  Key k;
  for (std::uint32_t x = 10; x <= 300; x += 10) k.add(x);
  KeyWalk w;
  k.tree.first_or_nth(w, 15);
  ASSERT_EQ(w.node, 2u);
  k.add(5, &w);  // splits the first leaf, not the walked one
  EXPECT_FALSE(w.moved);
  Position p = k.tree.locate(val(150));
  ASSERT_EQ(p.node, w.node);
  k.add(155, &w);  // full walked leaf passes its first entry left
  EXPECT_TRUE(w.moved);
  EXPECT_EQ(k.check(), "");
}

TEST(KeyTree, DamagedSeparatorIsReported) {
  Key k;
  for (std::uint32_t x = 10; x <= 100; x += 10) k.add(x);
  k.add(5);  // root 3 over leaves 2 and 1
  for (std::uint32_t x = 61; x <= 65; ++x) k.add(x);  // leaf 1 full
  for (std::uint32_t x = 6; x <= 9; ++x) k.add(x);    // leaf 2 full
  ASSERT_EQ(k.check(), "");
  // Spoil leaf 1's separator in the root; a split of leaf 1 cannot find it.
  Block root;
  k.store.get(3, root);
  NodeView(root, len + 4).set_value(1, val(999));
  k.store.put(3, root);
  const std::uint32_t entries = k.h.entry_count;
  EXPECT_THROW(k.add(66), KeyFileDamaged);
  EXPECT_EQ(k.store.header_writes(), entries);  // the header was not rewritten
}

}  // namespace
}  // namespace kt::keys
