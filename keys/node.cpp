/*
 * Edits the packed entry array of a node in place, shifting entries with memmove because source
 * and target overlap, and keeps the stored count in step. Indexes and room are not checked here;
 * that is left to the caller.
 */
#include "keys/node.h"

#include <algorithm>
#include <cstring>

namespace kt::keys {

void NodeView::set_number(unsigned i, std::uint32_t v) {
  le::put32(b_, files::node::entry_offset(i, size_), v);
}

void NodeView::set_value(unsigned i, std::span<const std::uint8_t> v) {
  // A longer value is cut to the entry; a shorter one leaves the remaining old bytes.
  std::memmove(entry(i) + 4, v.data(), std::min(v.size(), size_ - 4));
}

// i may equal the count, which appends. v must not point into the entries being shifted, as it is
// copied after the move.
void NodeView::insert(unsigned i, std::uint32_t number, std::span<const std::uint8_t> v) {
  unsigned n = count();
  std::memmove(entry(i + 1), entry(i), (n - i) * size_);
  set_number(i, number);
  set_value(i, v);
  files::node::set_count(b_, static_cast<std::uint8_t>(n + 1));
}

// Needs i below the count. Removing entry 1 of 5 moves three entries and clears slot 4.
void NodeView::remove(unsigned i) {
  unsigned n = count();
  std::memmove(entry(i), entry(i + 1), (n - i - 1) * size_);
  std::memset(entry(n - 1), 0, size_);
  files::node::set_count(b_, static_cast<std::uint8_t>(n - 1));
}

void NodeView::drop_front(unsigned k) {
  unsigned n = count();
  std::memmove(entry(0), entry(k), (n - k) * size_);
  std::memset(entry(n - k), 0, k * size_);
  files::node::set_count(b_, static_cast<std::uint8_t>(n - k));
}

}  // namespace kt::keys
