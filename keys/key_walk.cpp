// The key-order walk: position at an ordinal, first or n-th entry, next
// entry and last entry.
#include "keys/key_tree.h"

namespace kt::keys {

// Goes down the first child of each level to the leftmost leaf, then follows the next links, so
// the cost grows with the leaves passed. With leaves of 5 and 4 entries, n = 7 leaves seen at 5
// and gives index 1 of the second leaf. An n past the last entry gives after_end, with the index
// one beyond that leaf's entries.
Position KeyTree::at_ordinal(std::uint32_t n) {
  start_operation();
  Position pos;
  pos.node = st().root;
  get(pos.node, pos.copy);
  if (st().entry_count == 0) {
    pos.node = 1;
    pos.kind = PosKind::after_end;
    pos.index = 0;
    return pos;
  }
  for (unsigned level = 1; level < st().depth; ++level) {
    pos.node = view(pos.copy).number(0);
    get(pos.node, pos.copy);
  }
  if (n == 0) n = 1;
  std::uint32_t seen = 0;
  for (;;) {
    NodeView leaf = view(pos.copy);
    // A leaf is passed only when n - seen exceeds its count, so the difference stays at least 1
    // and the unsigned index below cannot wrap.
    if (n - seen <= leaf.count()) {
      pos.kind = PosKind::found;
      pos.index = n - seen - 1;
      pos.record = leaf.number(pos.index);
      return pos;
    }
    seen += leaf.count();
    if (leaf.next() == 0) {
      pos.kind = PosKind::after_end;
      pos.index = leaf.count();
      pos.record = 0;
      return pos;
    }
    pos.node = leaf.next();
    get(pos.node, pos.copy);
  }
}

std::uint32_t KeyTree::first_or_nth(KeyWalk& walk, std::uint32_t n) {
  start_operation();
  // Ordinal 0 is refused here, as at_ordinal would take it for 1.
  if (n == 0 || n > st().entry_count) return 0;
  Position pos = at_ordinal(n);
  if (pos.kind != PosKind::found) return 0;
  walk.leaf = pos.copy;
  walk.node = pos.node;
  walk.index = pos.index;
  walk.moved = false;
  return pos.record;
}

std::uint32_t KeyTree::next_entry(KeyWalk& walk, std::uint32_t record_count) {
  start_operation();
  // A tree of one node is walked in the root copy itself.
  if (walk.node == st().root) get(walk.node, walk.leaf);
  std::uint32_t node = walk.node;
  unsigned index = walk.index + 1;
  Block leaf = walk.leaf;
  for (;;) {
    NodeView v = view(leaf);
    if (index < v.count()) {
      walk.leaf = leaf;
      walk.node = node;
      walk.index = index;
      return v.number(index);
    }
    // The end is told by a number above the record count. The position in walk is left as it was,
    // so a further call tries again from the same entry.
    if (v.next() == 0) return record_count + 1;
    node = v.next();
    get(node, leaf);
    index = 0;
  }
}

std::uint32_t KeyTree::last_entry(KeyWalk& walk) {
  start_operation();
  if (st().entry_count == 0) return 0;
  get(st().last_leaf, walk.leaf);
  walk.node = st().last_leaf;
  NodeView v = view(walk.leaf);
  if (v.count() == 0) return 0;
  walk.index = v.count() - 1;
  walk.moved = false;
  return v.number(walk.index);
}

}  // namespace kt::keys
