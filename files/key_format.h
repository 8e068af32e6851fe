// Key file layout: 512-byte blocks, block 0 the header, block n node n.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/core/little_endian.h"

namespace kt::files {

inline constexpr std::size_t key_block_size = 512;
// The most entries a node may hold is floor(node_room / entry size).
inline constexpr std::size_t node_room = 499;

using NodeBuffer = std::array<std::uint8_t, key_block_size>;

// The 35 bytes of the key file header that carry data; the rest of block 0 is
// zero, and a header rewrite writes these 35 bytes alone.
struct KeyHeader {
  static constexpr std::size_t size = 35;
  static constexpr std::size_t off_root = 0;
  static constexpr std::size_t off_entry_count = 4;
  static constexpr std::size_t off_node_count = 8;
  static constexpr std::size_t off_last_leaf = 12;
  static constexpr std::size_t off_last_record = 16;
  static constexpr std::size_t off_first_record = 20;
  static constexpr std::size_t off_zero = 24;
  static constexpr std::size_t off_attr = 28;
  static constexpr std::size_t off_capacity = 29;
  static constexpr std::size_t off_components = 30;
  static constexpr std::size_t off_entry_size = 31;
  static constexpr std::size_t off_depth = 33;

  std::uint32_t root = 1;
  std::uint32_t entry_count = 0;
  std::uint32_t node_count = 1;
  std::uint32_t last_leaf = 1;
  std::uint32_t last_record = 0;   // record of the last entry in key order
  std::uint32_t first_record = 0;  // record of the first entry in key order
  std::uint8_t attr = 0;           // key attribute byte (bit 0 set for an index built by BUILD)
  std::uint8_t capacity = 0;       // entries a node may hold
  std::uint8_t components = 0;
  std::uint16_t entry_size = 0;    // key length + 4
  std::uint16_t depth = 1;         // levels; 1 while the root is a leaf

  void encode(std::span<std::uint8_t> b) const {
    for (std::size_t i = 0; i < size; ++i) b[i] = 0;
    le::put32(b, off_root, root);
    le::put32(b, off_entry_count, entry_count);
    le::put32(b, off_node_count, node_count);
    le::put32(b, off_last_leaf, last_leaf);
    le::put32(b, off_last_record, last_record);
    le::put32(b, off_first_record, first_record);
    le::put8(b, off_attr, attr);
    le::put8(b, off_capacity, capacity);
    le::put8(b, off_components, components);
    le::put16(b, off_entry_size, entry_size);
    le::put16(b, off_depth, depth);
  }
  static KeyHeader decode(std::span<const std::uint8_t> b) {
    KeyHeader h;
    h.root = le::get32(b, off_root);
    h.entry_count = le::get32(b, off_entry_count);
    h.node_count = le::get32(b, off_node_count);
    h.last_leaf = le::get32(b, off_last_leaf);
    h.last_record = le::get32(b, off_last_record);
    h.first_record = le::get32(b, off_first_record);
    h.attr = le::get8(b, off_attr);
    h.capacity = le::get8(b, off_capacity);
    h.components = le::get8(b, off_components);
    h.entry_size = le::get16(b, off_entry_size);
    h.depth = le::get16(b, off_depth);
    return h;
  }
  // Node capacity of a key of this length: floor(499 / (length + 4)).
  static std::uint8_t capacity_for(std::size_t key_length) {
    return static_cast<std::uint8_t>(node_room / (key_length + 4));
  }
};

// Node block: a 13-byte head, then `count` entries of entry size bytes each
// (record number or child node, then the key value). The rest is zero.
namespace node {
inline constexpr std::size_t off_count = 0;
inline constexpr std::size_t off_next = 1;
inline constexpr std::size_t off_previous = 5;
inline constexpr std::size_t off_parent = 9;
inline constexpr std::size_t head_size = 13;

inline std::uint8_t count(std::span<const std::uint8_t> n) { return n[off_count]; }
inline std::uint32_t next(std::span<const std::uint8_t> n) { return le::get32(n, off_next); }
inline std::uint32_t previous(std::span<const std::uint8_t> n) { return le::get32(n, off_previous); }
inline std::uint32_t parent(std::span<const std::uint8_t> n) { return le::get32(n, off_parent); }
inline void set_count(std::span<std::uint8_t> n, std::uint8_t v) { n[off_count] = v; }
inline void set_next(std::span<std::uint8_t> n, std::uint32_t v) { le::put32(n, off_next, v); }
inline void set_previous(std::span<std::uint8_t> n, std::uint32_t v) { le::put32(n, off_previous, v); }
inline void set_parent(std::span<std::uint8_t> n, std::uint32_t v) { le::put32(n, off_parent, v); }
// Byte offset of entry i in a node whose entries are `entry_size` bytes.
inline std::size_t entry_offset(std::size_t i, std::size_t entry_size) { return head_size + i * entry_size; }
// Record number (leaf) or child node (internal node) of entry i.
inline std::uint32_t entry_number(std::span<const std::uint8_t> n, std::size_t i, std::size_t entry_size) {
  return le::get32(n, entry_offset(i, entry_size));
}
// The key value of entry i (entry_size - 4 bytes).
inline std::span<const std::uint8_t> entry_value(std::span<const std::uint8_t> n, std::size_t i,
                                                 std::size_t entry_size) {
  return n.subspan(entry_offset(i, entry_size) + 4, entry_size - 4);
}
}  // namespace node

}  // namespace kt::files
