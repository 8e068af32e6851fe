// A node block of a key file seen as a node of the tree: a head (entry count,
// next, previous, parent) and the entries, each a record or child number
// followed by the key value. The byte layout is that of files/key_format.h.
#pragma once

#include <cstdint>
#include <span>

#include "files/key_format.h"

namespace kt::keys {

using Block = files::NodeBuffer;

// A view of a node block for a key of one entry size. It does not own the
// bytes; the block outlives the view.
class NodeView {
 public:
  NodeView(Block& block, std::size_t entry_size) : b_(block), size_(entry_size) {}

  unsigned count() const { return files::node::count(b_); }
  std::uint32_t next() const { return files::node::next(b_); }
  std::uint32_t previous() const { return files::node::previous(b_); }
  std::uint32_t parent() const { return files::node::parent(b_); }
  void set_next(std::uint32_t v) { files::node::set_next(b_, v); }
  void set_previous(std::uint32_t v) { files::node::set_previous(b_, v); }
  void set_parent(std::uint32_t v) { files::node::set_parent(b_, v); }

  std::uint32_t number(unsigned i) const { return files::node::entry_number(b_, i, size_); }
  std::span<const std::uint8_t> value(unsigned i) const { return files::node::entry_value(b_, i, size_); }
  std::span<const std::uint8_t> last_value() const { return value(count() - 1); }
  void set_number(unsigned i, std::uint32_t v);
  void set_value(unsigned i, std::span<const std::uint8_t> v);

  // Puts the entry (number, value) at index i, moving entries i.. one right.
  void insert(unsigned i, std::uint32_t number, std::span<const std::uint8_t> value);
  // Removes entry i, moving the later ones left and zeroing the freed tail.
  void remove(unsigned i);
  // Removes the first n entries, moving the rest to the front.
  void drop_front(unsigned n);

 private:
  std::uint8_t* entry(unsigned i) { return b_.data() + files::node::entry_offset(i, size_); }
  Block& b_;
  std::size_t size_;
};

}  // namespace kt::keys
