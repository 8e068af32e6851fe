// Adding an entry: at the right edge a full last leaf starts a new leaf;
// inside the tree a full node first passes one entry to its left neighbour
// and splits only when that one is full too, the new node taking the lower
// part and going to the left.
#include <cstring>

#include "keys/key_tree.h"
#include "keys/key_value.h"

namespace kt::keys {

namespace {
bool walk_in(const KeyWalk* walk, std::uint32_t node) { return walk != nullptr && walk->node == node; }
}  // namespace

void KeyTree::patch_link(std::uint32_t n, Link which, std::uint32_t value) { store_.set_link(n, which, value); }

void KeyTree::add(std::span<const std::uint8_t> v, std::uint32_t r, KeyWalk* walk) {
  start_operation();
  Item e = make_item(r, v);
  Position place = insertion_place(span_of(e.value), r);
  if (view(place.copy).previous() == 0 && place.index == 0) st().first_record = r;
  if (place.kind == PosKind::after_end) {
    append_right(e, walk);
    st().last_record = r;
  } else {
    insert_inside(place.node, place.index, e, walk);
  }
  store_.write_header();
}

// Each ancestor of `child` from `node` up gets (child, v) as its last entry.
void KeyTree::climb_last(std::uint32_t child, Block& node_block, std::uint32_t node,
                         std::span<const std::uint8_t> v) {
  while (node != 0) {
    get(node, node_block);
    NodeView n = view(node_block);
    if (n.count() == 0) throw KeyFileDamaged();
    n.set_number(n.count() - 1, child);
    n.set_value(n.count() - 1, v);
    store_.put(node, node_block);
    child = node;
    node = n.parent();
  }
}

void KeyTree::new_root(std::uint32_t left, std::span<const std::uint8_t> left_value, std::uint32_t right,
                       std::span<const std::uint8_t> right_value) {
  const std::uint32_t top = st().node_count + 1;
  patch_link(left, Link::next, right);
  patch_link(left, Link::parent, top);
  patch_link(right, Link::parent, top);
  Block b{};
  NodeView n = view(b);
  n.insert(0, left, left_value);
  n.insert(1, right, right_value);
  st().node_count = top;
  st().root = top;
  ++st().depth;
  store_.put(top, b);
}

void KeyTree::append_right(const Item& e, KeyWalk* walk) {
  const auto v = span_of(e.value);
  ++st().entry_count;
  const std::uint32_t last = st().last_leaf;
  Block cb{};
  get(last, cb);
  NodeView l = view(cb);
  if (l.count() < st().capacity) {
    l.insert(l.count(), e.number, v);
    store_.put(last, cb);
    if (walk_in(walk, last)) {
      walk->leaf = cb;
      walk->moved = true;
    }
    Block up{};
    climb_last(last, up, l.parent(), v);
    return;
  }
  // A full last leaf is never split: a new leaf starts to its right.
  std::uint32_t newest = ++st().node_count;
  patch_link(last, Link::next, newest);
  l.set_next(newest);
  if (walk_in(walk, last)) view(walk->leaf).set_next(newest);
  Block nb{};
  NodeView n = view(nb);
  n.set_previous(last);
  n.set_parent(l.parent());
  n.insert(0, e.number, v);
  store_.put(newest, nb);
  st().last_leaf = newest;

  // The separator (newest, v) goes one level up, from c = the node on its left.
  std::uint32_t c = last;
  for (;;) {
    NodeView cv = view(cb);
    if (c == st().root) {
      Item left = item_of(cv, cv.count() - 1);
      new_root(c, span_of(left.value), newest, v);
      return;
    }
    const std::uint32_t p = cv.parent();
    Block pb{};
    get(p, pb);
    NodeView pv = view(pb);
    if (pv.count() < st().capacity) {
      pv.insert(pv.count(), newest, v);
      store_.put(p, pb);
      Block up{};
      climb_last(p, up, pv.parent(), v);
      return;
    }
    const std::uint32_t m = ++st().node_count;
    patch_link(m - 1, Link::parent, m);
    patch_link(p, Link::next, m);
    pv.set_next(m);
    Block mb{};
    NodeView mv = view(mb);
    mv.set_previous(p);
    mv.set_parent(pv.parent());
    mv.insert(0, m - 1, v);
    store_.put(m, mb);
    newest = m;
    c = p;
    cb = pb;
  }
}

// Gives the separator of `node` the new value in its parent, and so on up
// while the changed entry is the last of its node.
void KeyTree::fix_separators(std::uint32_t node, Block& nb, std::span<const std::uint8_t> old_value,
                             std::span<const std::uint8_t> new_value) {
  std::uint32_t child = node;
  std::uint32_t parent = view(nb).parent();
  Block pb{};
  while (parent != 0) {
    get(parent, pb);
    NodeView p = view(pb);
    unsigned i = 0;
    while (i < p.count() && !(p.number(i) == child && compare_values(p.value(i), old_value) == 0)) ++i;
    if (i == p.count()) return;
    p.set_value(i, new_value);
    store_.put(parent, pb);
    if (i + 1 != p.count()) return;
    child = parent;
    parent = p.parent();
  }
}

bool KeyTree::pass_left(std::uint32_t x, Block& xb, unsigned d, const Item& p, bool leaf, KeyWalk* walk) {
  NodeView xn = view(xb);
  const std::uint32_t w = xn.previous();
  if (w == 0 || store_.is_full(w)) return false;
  Item passed = p;
  if (d > 0) {
    passed = item_of(xn, 0);
    xn.remove(0);
    xn.insert(d - 1, p.number, span_of(p.value));
    store_.put(x, xb);
    if (leaf && walk_in(walk, x)) walk->moved = true;
  }
  Block wb{};
  get(w, wb);
  NodeView wn = view(wb);
  if (wn.count() == 0) throw KeyFileDamaged();
  Item old = item_of(wn, wn.count() - 1);
  wn.insert(wn.count(), passed.number, span_of(passed.value));
  store_.put(w, wb);
  if (leaf && walk_in(walk, w)) walk->moved = true;
  fix_separators(w, wb, span_of(old.value), span_of(passed.value));
  return true;
}

void KeyTree::insert_inside(std::uint32_t x, unsigned d, const Item& e, KeyWalk* walk) {
  ++st().entry_count;
  Item p = e;
  bool leaf = true;
  Block xb{};
  get(x, xb);
  for (;;) {
    NodeView xn = view(xb);
    if (xn.count() < st().capacity) {
      xn.insert(d, p.number, span_of(p.value));
      store_.put(x, xb);
      if (leaf && walk_in(walk, x)) walk->moved = true;
      return;
    }
    if (pass_left(x, xb, d, p, leaf, walk)) return;

    // Split: the new node n takes the lower part, to the left of x.
    const std::uint32_t n = ++st().node_count;
    const Item o = item_of(xn, xn.count() - 1);
    Block nb{};
    NodeView nn = view(nb);
    bool x_changed = true;
    if (leaf) {
      const unsigned h = st().capacity / 2u;
      for (unsigned i = 0; i < h; ++i) nn.insert(i, xn.number(i), xn.value(i));
      xn.drop_front(h);
      if (d <= h)
        nn.insert(d, p.number, span_of(p.value));
      else
        xn.insert(d - h, p.number, span_of(p.value));
    } else if (d > 0) {
      nn.insert(0, xn.number(0), xn.value(0));
      xn.remove(0);
      xn.insert(d - 1, p.number, span_of(p.value));
    } else {
      nn.insert(0, p.number, span_of(p.value));
      x_changed = false;
    }
    const std::uint32_t left = xn.previous();
    const bool x_root = x == st().root;
    nn.set_previous(left);
    nn.set_next(x);
    nn.set_parent(x_root ? st().node_count + 1 : xn.parent());
    xn.set_previous(n);
    if (x_root) xn.set_parent(st().node_count + 1);
    if (left != 0) {
      patch_link(left, Link::next, n);
      if (leaf && walk_in(walk, left)) view(walk->leaf).set_next(n);
    }
    store_.put(n, nb);
    if (x_changed) {
      store_.put(x, xb);
    } else {
      patch_link(x, Link::previous, n);
      if (x_root) patch_link(x, Link::parent, st().node_count + 1);
    }
    if (leaf && walk_in(walk, x)) walk->moved = true;

    if (x_root) {
      const std::uint32_t top = st().node_count + 1;
      Block rb{};
      NodeView rv = view(rb);
      rv.insert(0, n, nn.last_value());
      rv.insert(1, x, xn.last_value());
      st().node_count = top;
      st().root = top;
      ++st().depth;
      store_.put(top, rb);
      return;
    }

    // The separator of n goes into x's parent, just before x's own.
    Item up = item_of(nn, nn.count() - 1);
    up.number = n;
    const std::uint32_t parent = xn.parent();
    Block pb{};
    get(parent, pb);
    NodeView pv = view(pb);
    unsigned d2 = 0;
    while (d2 < pv.count() && !(pv.number(d2) == x && compare_values(pv.value(d2), span_of(o.value)) == 0)) ++d2;
    if (d2 == pv.count()) throw KeyFileDamaged();
    if (pv.count() >= st().capacity) {
      // The child that will leave the full parent learns its new parent now.
      const std::uint32_t w = pv.previous();
      const std::uint32_t receiver = (w != 0 && !store_.is_full(w)) ? w : st().node_count + 1;
      patch_link(d2 == 0 ? n : pv.number(0), Link::parent, receiver);
    }
    x = parent;
    xb = pb;
    d = d2;
    p = up;
    leaf = false;
  }
}

}  // namespace kt::keys
