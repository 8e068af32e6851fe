// The B-tree of one key: searches, adding entries and the key-order walk, on
// the nodes of a NodeStore. Leaves hold (record number, key value) entries in
// entry order; an internal entry names a child and carries the key value of
// that child's last entry. Every level is a doubly linked chain.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>

#include "files/key_format.h"
#include "files/key_walk.h"
#include "keys/node.h"

namespace kt::keys {

inline constexpr std::size_t max_key_length = 245;

enum class Link { next, previous, parent };

// A key file's nodes. get and put of a node number outside 1..node count, and
// every I/O failure, do not return (the real store halts; others throw).
class NodeStore {
 public:
  virtual ~NodeStore() = default;
  // The key file's header as the key control block mirrors it.
  virtual files::KeyHeader& header() = 0;
  // The leaf where the last duplicate probe stopped, 0 for none.
  virtual std::uint32_t& leaf_hint() = 0;
  // Reading the root copies the root buffer; writing it updates the buffer.
  virtual void get(std::uint32_t n, Block& out) = 0;
  virtual void put(std::uint32_t n, const Block& in) = 0;
  // Patches one link field on disk alone; no copy of the node is updated.
  virtual void set_link(std::uint32_t n, Link which, std::uint32_t value) = 0;
  virtual bool is_full(std::uint32_t n) = 0;
  // Writes the header from header() and commits the file.
  virtual void write_header() = 0;
};

// A key file whose contents break the tree's rules (a separator missing from
// its parent): adding stops, leaving what was written.
struct KeyFileDamaged : std::runtime_error {
  KeyFileDamaged() : std::runtime_error("invalid key file") {}
};

// The result of a search.
enum class PosKind { found = 1, before = 2, after_end = 4 };
struct Position {
  PosKind kind = PosKind::after_end;
  std::uint32_t record = 0;  // of the entry at (node, index); 0 for after_end
  std::uint32_t node = 1;
  unsigned index = 0;
  Block copy{};  // the node as the search read it
};

using files::KeyWalk;

class KeyTree {
 public:
  KeyTree(NodeStore& store, std::size_t key_length);

  std::size_t key_length() const { return key_length_; }
  std::size_t entry_size() const { return key_length_ + 4; }

  // The exact entry (v, r), or without r the first entry equal to v; else the
  // first entry after it (before), or after the end.
  Position locate(std::span<const std::uint8_t> v, std::optional<std::uint32_t> r = std::nullopt);
  // True when an entry has the value v; on false the leaf hint names the
  // leaf where the probe stopped.
  bool duplicate_probe(std::span<const std::uint8_t> v);
  // Where the entry (r, v) belongs: before the entry at the position, or
  // after the end. Starts at the leaf hint when it is usable.
  Position insertion_place(std::span<const std::uint8_t> v, std::uint32_t r);
  // Adds the entry (r, v) and writes the header. `walk` is the position of a
  // file reading in this key, or null. Throws KeyFileDamaged on a damaged file.
  void add(std::span<const std::uint8_t> v, std::uint32_t r, KeyWalk* walk);

  // The n-th entry in key order (from 1), or after the end.
  Position at_ordinal(std::uint32_t n);
  // Key-order walk. Each returns a record number and leaves `walk` at it.
  // first_or_nth: 0 for n 0 or above the entry count.
  std::uint32_t first_or_nth(KeyWalk& walk, std::uint32_t n);
  // The record after the walk's entry; record_count + 1 past the last entry,
  // the walk staying where it was.
  std::uint32_t next_entry(KeyWalk& walk, std::uint32_t record_count);
  // 0 for an empty key.
  std::uint32_t last_entry(KeyWalk& walk);

 private:
  using Value = std::array<std::uint8_t, max_key_length>;
  struct Item {
    std::uint32_t number = 0;
    Value value{};
  };
  enum class LeafStep { go_on, stop };

  files::KeyHeader& st() { return store_.header(); }
  NodeView view(Block& b) const { return NodeView(b, entry_size()); }
  std::span<const std::uint8_t> span_of(const Value& v) const { return {v.data(), key_length_}; }
  Item item_of(const NodeView& n, unsigned i) const;
  Item make_item(std::uint32_t number, std::span<const std::uint8_t> v) const;

  // Goes down from the root to the first leaf that may hold v; false when
  // every entry of the level is below v (pos is then after the end).
  bool descend(std::span<const std::uint8_t> v, Position& pos);
  template <typename Rule>
  void scan_leaves(Position& pos, Rule rule);
  void after_end(Position& pos);

  void append_right(const Item& e, KeyWalk* walk);
  void climb_last(std::uint32_t child, Block& node_block, std::uint32_t node, std::span<const std::uint8_t> v);
  void new_root(std::uint32_t left, std::span<const std::uint8_t> left_value, std::uint32_t right,
                std::span<const std::uint8_t> right_value);
  void insert_inside(std::uint32_t x, unsigned d, const Item& e, KeyWalk* walk);
  bool pass_left(std::uint32_t x, Block& xb, unsigned d, const Item& p, bool leaf, KeyWalk* walk);
  void fix_separators(std::uint32_t node, Block& nb, std::span<const std::uint8_t> old_value,
                      std::span<const std::uint8_t> new_value);
  void patch_link(std::uint32_t n, Link which, std::uint32_t value);

  NodeStore& store_;
  std::size_t key_length_;
};

}  // namespace kt::keys
