// Writes a packed tree into a new key file in one sequential pass: the leaves
// in key order, each full but the last, then every internal level from the
// lowest up (its children read back a node's worth at a time), then the
// header block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "files/key_format.h"
#include "keys/build_plan.h"
#include "keys/build_io.h"

namespace kt::keys {

class TreeWriter {
 public:
  // `header`: the prepared header (attribute byte, capacity, component count,
  // entry size); `n`: the number of entries that will be added.
  TreeWriter(BuildFiles& files, int handle, const files::KeyHeader& header, std::uint64_t n);

  // The next entry in order (entry size bytes: record number, key value).
  void add(const std::uint8_t* entry);
  // Writes the rest: the last leaves, the internal levels, the header.
  void finish();

  const LevelPlan& plan() const { return plan_; }
  const files::KeyHeader& header() const { return header_; }

 private:
  void flush_leaves();
  void write_level(std::size_t level);
  // The next, previous and parent links of node j of a level.
  void set_links(std::uint8_t* b, std::size_t level, std::uint32_t j) const;
  void write_header();

  BuildFiles& files_;
  int handle_;
  files::KeyHeader header_;
  std::uint64_t n_;
  std::uint32_t capacity_;
  std::size_t entry_size_;
  LevelPlan plan_;

  std::vector<std::uint8_t> batch_;  // consecutive leaves waiting to be written
  std::uint32_t batch_first_ = 0;    // number of the batch's first leaf
  std::uint32_t leaf_ = 0;           // index of the leaf being filled, within the leaf level
  std::uint32_t in_leaf_ = 0;        // entries in it
  std::uint64_t added_ = 0;
};

}  // namespace kt::keys
