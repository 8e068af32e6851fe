// A key file held in memory: the blocks of a key file without the disk, for
// building trees where no file is wanted and for checking the algorithms.
#pragma once

#include <vector>

#include "keys/key_tree.h"

namespace kt::keys {

class MemoryNodeStore : public NodeStore {
 public:
  // An empty key as CREATE makes it: node 1 an empty leaf.
  MemoryNodeStore(std::size_t key_length, std::uint8_t attr, std::uint8_t components = 1);

  files::KeyHeader& header() override { return header_; }
  std::uint32_t& leaf_hint() override { return leaf_hint_; }
  void get(std::uint32_t n, Block& out) override;
  void put(std::uint32_t n, const Block& in) override;
  void set_link(std::uint32_t n, Link which, std::uint32_t value) override;
  bool is_full(std::uint32_t n) override;
  void write_header() override;

  // The whole key file as it would lie on disk: the header block as last
  // written, then nodes 1 .. node count.
  std::vector<std::uint8_t> image() const;
  const Block& node(std::uint32_t n) const { return blocks_.at(n); }
  unsigned header_writes() const { return header_writes_; }

 private:
  Block& block(std::uint32_t n);
  files::KeyHeader header_;
  std::uint32_t leaf_hint_ = 0;
  std::vector<Block> blocks_;  // block 0 is the header block
  unsigned header_writes_ = 0;
};

}  // namespace kt::keys
