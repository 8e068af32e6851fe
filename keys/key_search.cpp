// Searches of a key: the descent from the root, locate, the duplicate probe
// and the insertion place.
#include <algorithm>
#include <cstring>

#include "keys/key_tree.h"
#include "keys/key_value.h"

namespace kt::keys {

KeyTree::KeyTree(NodeStore& store, std::size_t key_length) : store_(store), key_length_(key_length) {
  if (key_length_ > max_key_length) throw std::invalid_argument("key longer than 245 bytes");
}

void KeyTree::start_operation() {
  // A sound tree is read at most level by level and leaf by leaf: four
  // times its nodes is more than any operation reads. A node count beyond
  // any real file is bounded all the same.
  constexpr std::uint64_t most_nodes = std::uint64_t{1} << 20;
  reads_left_ = 4 * std::min<std::uint64_t>(st().node_count, most_nodes) + 64;
}

void KeyTree::get(std::uint32_t n, Block& out) {
  if (reads_left_ == 0) throw KeyFileDamaged();
  --reads_left_;
  store_.get(n, out);
}

KeyTree::Item KeyTree::make_item(std::uint32_t number, std::span<const std::uint8_t> v) const {
  Item it;
  it.number = number;
  std::memcpy(it.value.data(), v.data(), std::min(v.size(), key_length_));
  return it;
}

KeyTree::Item KeyTree::item_of(const NodeView& n, unsigned i) const { return make_item(n.number(i), n.value(i)); }

void KeyTree::after_end(Position& pos) {
  pos.kind = PosKind::after_end;
  pos.record = 0;
  pos.node = st().last_leaf;
  get(pos.node, pos.copy);
  pos.index = view(pos.copy).count();
}

bool KeyTree::descend(std::span<const std::uint8_t> v, Position& pos) {
  pos.node = st().root;
  get(pos.node, pos.copy);
  for (unsigned level = 1; level < st().depth;) {
    NodeView n = view(pos.copy);
    unsigned i = 0;
    while (i < n.count() && compare_values(n.value(i), v) < 0) ++i;
    if (i < n.count()) {
      pos.node = n.number(i);
      ++level;
    } else if (n.next() != 0) {
      pos.node = n.next();
    } else {
      after_end(pos);
      return false;
    }
    get(pos.node, pos.copy);
  }
  return true;
}

// Walks the leaves from pos.node on; rule(node, i) gives the kind at which the
// search stops on entry i, or nothing to go on.
template <typename Rule>
void KeyTree::scan_leaves(Position& pos, Rule rule) {
  for (;;) {
    NodeView n = view(pos.copy);
    for (unsigned i = 0; i < n.count(); ++i) {
      if (std::optional<PosKind> kind = rule(n, i)) {
        pos.kind = *kind;
        pos.index = i;
        pos.record = n.number(i);
        return;
      }
    }
    if (n.next() == 0) {
      pos.kind = PosKind::after_end;
      pos.index = n.count();
      pos.record = 0;
      return;
    }
    pos.node = n.next();
    get(pos.node, pos.copy);
  }
}

Position KeyTree::locate(std::span<const std::uint8_t> v, std::optional<std::uint32_t> r) {
  start_operation();
  Position pos;
  if (!descend(v, pos)) return pos;
  scan_leaves(pos, [&](const NodeView& n, unsigned i) -> std::optional<PosKind> {
    int c = compare_values(n.value(i), v);
    if (c < 0) return std::nullopt;
    if (c > 0) return PosKind::before;
    if (!r) return PosKind::found;
    if (n.number(i) < *r) return std::nullopt;
    return n.number(i) == *r ? PosKind::found : PosKind::before;
  });
  return pos;
}

bool KeyTree::duplicate_probe(std::span<const std::uint8_t> v) {
  start_operation();
  store_.leaf_hint() = 0;
  if (st().entry_count == 0) return false;
  Position pos;
  if (descend(v, pos)) {
    scan_leaves(pos, [&](const NodeView& n, unsigned i) -> std::optional<PosKind> {
      int c = compare_values(n.value(i), v);
      if (c < 0) return std::nullopt;
      return c == 0 ? PosKind::found : PosKind::before;
    });
  }
  if (pos.kind == PosKind::found) return true;
  store_.leaf_hint() = pos.node;
  return false;
}

Position KeyTree::insertion_place(std::span<const std::uint8_t> v, std::uint32_t r) {
  start_operation();
  Position pos;
  if (st().entry_count == 0) {
    pos.kind = PosKind::after_end;
    pos.node = 1;
    pos.index = 0;
    get(st().root, pos.copy);
    return pos;
  }
  // The hint is good for this one insertion only.
  std::uint32_t hint = store_.leaf_hint();
  store_.leaf_hint() = 0;
  bool from_hint = false;
  if (hint != 0 && hint != st().root) {
    get(hint, pos.copy);
    pos.node = hint;
    from_hint = view(pos.copy).count() > 0;
  }
  if (!from_hint && !descend(v, pos)) return pos;
  scan_leaves(pos, [&](const NodeView& n, unsigned i) -> std::optional<PosKind> {
    int c = compare_values(n.value(i), v);
    if (c < 0 || (c == 0 && n.number(i) <= r)) return std::nullopt;
    return PosKind::before;
  });
  return pos;
}

}  // namespace kt::keys
