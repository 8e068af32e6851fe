/*
 * Reads a key's tree out of a memory store and checks its structure for the tests. One function
 * collects the leaf entries in chain order; the other descends level by level from the root,
 * comparing each sibling chain with the children named one level up, and finally compares the
 * leaves and the node total with the header. The first disagreement comes back as text, and an
 * empty string means the tree is consistent.
 */
#include "tree_check.h"

#include <set>
#include <sstream>

#include "keys/key_value.h"

namespace kt::keys::testing {

namespace {

// Keeps a copy of the block with its number, so parent links can be compared and faults can name
// the node.
struct Node {
  std::uint32_t number;
  Block block;
};

std::string fault(const std::string& what, std::uint32_t node) {
  std::ostringstream s;
  s << what << " (node " << node << ")";
  return s.str();
}

}  // namespace

// Goes down through entry 0 to the leftmost leaf; at depth 1 the root is that leaf. The walk stops
// only at a next link of 0, so the chain must be intact.
std::vector<Entry> leaf_entries(MemoryNodeStore& store, std::size_t key_length) {
  const auto& h = store.header();
  Block b;
  std::uint32_t n = h.root;
  store.get(n, b);
  for (unsigned level = 1; level < h.depth; ++level) {
    n = NodeView(b, key_length + 4).number(0);
    store.get(n, b);
  }
  std::vector<Entry> out;
  for (;;) {
    NodeView v(b, key_length + 4);
    // Values are copied out because the next read overwrites the block the view looks into.
    for (unsigned i = 0; i < v.count(); ++i)
      out.push_back({v.number(i), std::vector<std::uint8_t>(v.value(i).begin(), v.value(i).end())});
    if (v.next() == 0) break;
    store.get(v.next(), b);
  }
  return out;
}

std::string check_tree(MemoryNodeStore& store, std::size_t key_length) {
  const auto& h = store.header();
  const std::size_t es = key_length + 4;
  // Shared by all levels: a link loop or a node with two places is caught at its second visit,
  // which also makes the chain walk end.
  std::set<std::uint32_t> seen;
  if (h.capacity != files::KeyHeader::capacity_for(key_length)) return "capacity";
  Block rb;
  store.get(h.root, rb);
  if (NodeView(rb, es).parent() != 0) return fault("root has a parent", h.root);
  if (NodeView(rb, es).next() != 0 || NodeView(rb, es).previous() != 0) return fault("root has neighbours", h.root);

  // The first node of each level, through entry 0 from the root.
  std::vector<Node> level{{h.root, rb}};
  std::uint32_t entries = 0;
  for (unsigned depth = 1;; ++depth) {
    // Walk this level's chain from its first node and compare with the
    // nodes the level above names, in order.
    std::vector<Node> chain;
    std::uint32_t prev = 0;
    for (std::uint32_t n = level.front().number; n != 0;) {
      if (!seen.insert(n).second) return fault("node reached twice", n);
      Block b;
      store.get(n, b);
      NodeView v(b, es);
      if (v.previous() != prev) return fault("previous link", n);
      // Only the root of a key without entries may be empty.
      if (v.count() == 0 && !(h.entry_count == 0 && n == h.root)) return fault("empty node", n);
      if (v.count() > h.capacity) return fault("count above capacity", n);
      prev = n;
      chain.push_back({n, b});
      n = v.next();
    }
    // The lengths must agree before the next loop indexes both lists.
    if (chain.size() != level.size()) return fault("level chain length differs from its parents' entries", chain[0].number);
    for (std::size_t i = 0; i < chain.size(); ++i)
      if (chain[i].number != level[i].number) return fault("chain order differs from parent order", chain[i].number);

    const bool leaves = depth == h.depth;
    // Key order along the level.
    std::vector<std::uint8_t> last;
    std::uint32_t last_record = 0;
    bool any = false;
    for (auto& node : chain) {
      NodeView v(node.block, es);
      for (unsigned i = 0; i < v.count(); ++i) {
        auto val = v.value(i);
        if (any) {
          // Equal values need rising record numbers in leaves only: (42, 3) then (42, 7) passes.
          // Higher up the numbers are child nodes, which follow no order.
          int c = compare_values(std::vector<std::uint8_t>(val.begin(), val.end()), last);
          if (c < 0 || (leaves && c == 0 && v.number(i) <= last_record)) return fault("entries out of order", node.number);
        }
        last.assign(val.begin(), val.end());
        last_record = v.number(i);
        any = true;
      }
    }
    if (leaves) {
      if (chain.back().number != h.last_leaf) return fault("last leaf", chain.back().number);
      for (auto& node : chain) entries += NodeView(node.block, es).count();
      if (entries != h.entry_count) return "entry count";
      if (h.entry_count > 0) {
        NodeView first(chain.front().block, es), lastv(chain.back().block, es);
        if (h.first_record != first.number(0)) return "first record";
        if (h.last_record != lastv.number(lastv.count() - 1)) return "last record";
      } else if (h.first_record != 0 || h.last_record != 0) {
        return "first or last record of an empty key";
      }
      break;
    }
    // The next level: every entry's child, its parent link and last value.
    std::vector<Node> below;
    for (auto& node : chain) {
      NodeView v(node.block, es);
      for (unsigned i = 0; i < v.count(); ++i) {
        Block cb;
        store.get(v.number(i), cb);
        NodeView c(cb, es);
        if (c.parent() != node.number) return fault("parent link", v.number(i));
        // Must precede the separator check, which needs a last entry. A separator equals its
        // child's last value: a leaf ending in 50 is listed under 50.
        if (c.count() == 0) return fault("empty child", v.number(i));
        auto sep = v.value(i), lv = c.last_value();
        if (!std::equal(sep.begin(), sep.end(), lv.begin(), lv.end())) return fault("separator", v.number(i));
        below.push_back({v.number(i), cb});
      }
    }
    if (depth + 1 > h.depth) return "depth";
    level = std::move(below);
  }
  // A smaller set means the header counts a node that no path from the root reaches.
  if (seen.size() != h.node_count) return "node count differs from the nodes reached";
  return "";
}

}  // namespace kt::keys::testing
