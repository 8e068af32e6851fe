/*
 * Keeps the blocks of a key file in a vector indexed by node number, with the encoded header in
 * block 0. Node access goes through block(), which checks the number against the header's node
 * count and grows the vector on demand. A caller therefore adds a node by raising the node count
 * and then using the new number. Header changes reach block 0 only through write_header().
 */
#include "keys/memory_store.h"

namespace kt::keys {

MemoryNodeStore::MemoryNodeStore(std::size_t key_length, std::uint8_t attr, std::uint8_t components)
    : blocks_(2) {
  header_.attr = attr;
  header_.capacity = files::KeyHeader::capacity_for(key_length);
  header_.components = components;
  // An entry is a 4-byte number followed by the key value: a 10-byte key has 14-byte entries.
  header_.entry_size = static_cast<std::uint16_t>(key_length + 4);
  header_.encode(blocks_[0]);
}

Block& MemoryNodeStore::block(std::uint32_t n) {
  if (n == 0 || n > header_.node_count) throw KeyFileDamaged();
  // Growing may move the blocks, so a reference returned earlier does not outlive this call.
  if (blocks_.size() <= n) blocks_.resize(n + 1);
  return blocks_[n];
}

void MemoryNodeStore::get(std::uint32_t n, Block& out) { out = block(n); }

void MemoryNodeStore::put(std::uint32_t n, const Block& in) { block(n) = in; }

void MemoryNodeStore::set_link(std::uint32_t n, Link which, std::uint32_t value) {
  Block& b = block(n);
  switch (which) {
    case Link::next: files::node::set_next(b, value); break;
    case Link::previous: files::node::set_previous(b, value); break;
    case Link::parent: files::node::set_parent(b, value); break;
  }
}

bool MemoryNodeStore::is_full(std::uint32_t n) { return files::node::count(block(n)) >= header_.capacity; }

void MemoryNodeStore::write_header() {
  header_.encode(blocks_[0]);
  ++header_writes_;
}

std::vector<std::uint8_t> MemoryNodeStore::image() const {
  std::vector<std::uint8_t> out;
  for (std::size_t n = 0; n <= header_.node_count && n < blocks_.size(); ++n)
    out.insert(out.end(), blocks_[n].begin(), blocks_[n].end());
  return out;
}

}  // namespace kt::keys
