/*
 * Writes a packed tree from entries that arrive in order, leaves first and then level by level up
 * to the root. The plan fixes the node numbers before the first entry comes, so links can point to
 * nodes not yet written. add fills leaves in a batch that goes out sequentially; finish writes
 * what is left, reads a completed level back to build the one above, and writes the header.
 * Exactly n entries must be added before finish, because the plan and header counts come from n.
 */
#include "keys/build_tree.h"

#include <algorithm>
#include <cstring>

#include "keys/build_io.h"

namespace kt::keys {
namespace {

namespace node = files::node;
constexpr std::size_t block = files::key_block_size;
constexpr std::uint32_t leaves_per_write = 64;

std::uint32_t u32_at(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

TreeWriter::TreeWriter(BuildFiles& files, int handle, const files::KeyHeader& header, std::uint64_t n)
    : files_(files),
      handle_(handle),
      header_(header),
      n_(n),
      capacity_(header.capacity),
      entry_size_(header.entry_size),
      plan_(plan_levels(n, header.capacity)) {
  header_.entry_count = static_cast<std::uint32_t>(n);
  header_.node_count = plan_.total;
  header_.depth = plan_.depth();
  // For 1000 entries and capacity 10 the levels have 100, 10 and 1 nodes, so the leaves start at
  // number 12. Node k lies at byte k * block, with the header in block 0.
  batch_first_ = plan_.first(0);
  try {
    batch_.reserve(block * std::min<std::uint32_t>(leaves_per_write, plan_.nodes[0]));
  } catch (const std::bad_alloc&) {
    throw BuildFailure{err::insufficient_memory};
  }
}

void TreeWriter::set_links(std::uint8_t* b, std::size_t level, std::uint32_t j) const {
  std::span<std::uint8_t> n(b, block);
  std::uint32_t first = plan_.first(level);
  std::uint32_t count = plan_.nodes[level];
  node::set_next(n, j + 1 < count ? first + j + 1 : 0);
  node::set_previous(n, j > 0 ? first + j - 1 : 0);
  bool root = level + 1 == plan_.nodes.size();
  // Children fill parents in order, capacity_ to each: in that example leaf j = 25 gets parent 2 +
  // 25 / 10 = 4. A link of 0 means there is no such node.
  node::set_parent(n, root ? 0 : plan_.first(level + 1) + j / capacity_);
}

void TreeWriter::add(const std::uint8_t* entry) {
  if (in_leaf_ == 0) {
    // A leaf is opened only when an entry for it arrives, so no empty one follows a full last
    // leaf. It stays the last block of the batch while it fills.
    batch_.resize(batch_.size() + block, 0);
    set_links(batch_.data() + batch_.size() - block, 0, leaf_);
  }
  std::uint8_t* leaf = batch_.data() + batch_.size() - block;
  std::memcpy(leaf + node::entry_offset(in_leaf_, entry_size_), entry, entry_size_);
  node::set_count(std::span(leaf, block), static_cast<std::uint8_t>(++in_leaf_));
  std::uint32_t record = u32_at(entry);
  if (added_ == 0) header_.first_record = record;
  header_.last_record = record;
  ++added_;
  // A partly filled last leaf stays in the batch until finish() flushes it.
  if (in_leaf_ == capacity_) {
    in_leaf_ = 0;
    ++leaf_;
    if (batch_.size() == block * leaves_per_write) flush_leaves();
  }
}

void TreeWriter::flush_leaves() {
  if (batch_.empty()) return;
  files_.write_at(handle_, static_cast<std::uint64_t>(batch_first_) * block, batch_);
  batch_first_ += static_cast<std::uint32_t>(batch_.size() / block);
  batch_.clear();
}

// Builds a level from the one below, which must already be on file. An entry here is a child's
// number followed by the last value in that child.
void TreeWriter::write_level(std::size_t level) {
  std::uint32_t first_child = plan_.first(level - 1);
  std::uint32_t children = plan_.nodes[level - 1];
  std::uint32_t first = plan_.first(level);
  std::vector<std::uint8_t> kids;
  try {
    kids.resize(block * capacity_);
  } catch (const std::bad_alloc&) {
    throw BuildFailure{err::insufficient_memory};
  }
  files::NodeBuffer out{};
  for (std::uint32_t j = 0; j < plan_.nodes[level]; ++j) {
    std::uint32_t from = j * capacity_;
    // The last node takes what remains: of 23 children at capacity 10, node 2 starts at child 20
    // and takes 3.
    std::uint32_t take = std::min(capacity_, children - from);
    std::span<std::uint8_t> want(kids.data(), static_cast<std::size_t>(take) * block);
    files_.seek_to(handle_, static_cast<std::uint64_t>(first_child + from) * block);
    if (files_.read_some(handle_, want) != want.size()) throw BuildFailure{err::invalid_data};
    out.fill(0);
    set_links(out.data(), level, j);
    node::set_count(out, static_cast<std::uint8_t>(take));
    for (std::uint32_t c = 0; c < take; ++c) {
      std::span<const std::uint8_t> child(kids.data() + static_cast<std::size_t>(c) * block, block);
      std::uint8_t* e = out.data() + node::entry_offset(c, entry_size_);
      std::uint32_t number = first_child + from + c;
      for (std::size_t i = 0; i < 4; ++i) e[i] = static_cast<std::uint8_t>(number >> (8 * i));
      // Subtracting 1 needs a child with at least one entry; that holds because finish() handles
      // the empty tree separately.
      auto last = node::entry_value(child, node::count(child) - 1u, entry_size_);
      std::memcpy(e + 4, last.data(), last.size());
    }
    files_.write_at(handle_, static_cast<std::uint64_t>(first + j) * block, out);
  }
}

void TreeWriter::write_header() {
  files::NodeBuffer b{};
  header_.encode(b);
  files_.write_at(handle_, 0, b);
}

void TreeWriter::finish() {
  if (n_ == 0) {
    // The empty tree: the header and one empty leaf, node 1.
    write_header();
    files::NodeBuffer empty{};
    // Lands in block 1 because writing the header left the position right behind block 0.
    files_.write_all(handle_, empty);
    return;
  }
  flush_leaves();
  // Leaves have the highest numbers, so the last leaf's number equals the node count.
  header_.last_leaf = plan_.total;
  // Goes upward from level 1, since write_level reads its children back from the file.
  for (std::size_t level = 1; level < plan_.nodes.size(); ++level) write_level(level);
  write_header();
}

}  // namespace kt::keys
