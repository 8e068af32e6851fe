// The order of the entries of a work list: key value (unsigned bytes), then
// record number. Entries are entry-size bytes: record number, then value.
#pragma once

#include <cstddef>
#include <bit>
#include <cstdint>
#include <cstring>

namespace kt::keys {

// Value bytes `depth` to `depth + 7` as a big-endian number, zeros past the
// value's end: ordering by it orders by those bytes.
inline std::uint64_t value_word(const std::uint8_t* value, std::size_t value_size, std::size_t depth) {
  const std::uint8_t* v = value + depth;
  if (value_size - depth >= 8) {
    std::uint64_t w;
    std::memcpy(&w, v, 8);
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    return w;
  }
  std::uint64_t w = 0;
  std::size_t have = value_size - depth;
  for (std::size_t i = 0; i < have; ++i) w = (w << 8) | v[i];
  return have == 0 ? 0 : w << (8 * (8 - have));
}

// Entry order of two entries: negative, 0 or positive.
int compare_entry_bytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t entry_size);

// Fills order[0 .. count) with the indexes of the `count` entries at
// `entries` in entry order. May throw std::bad_alloc.
using WorkListSort = void (*)(const std::uint8_t* entries, std::size_t count, std::size_t entry_size,
                              std::uint32_t* order);

// A radix sort: the values are taken eight bytes at a time, most significant
// first; entries that agree on eight bytes are sorted on by the next eight,
// small groups by comparison. Equal values keep their record order.
void radix_order(const std::uint8_t* entries, std::size_t count, std::size_t entry_size, std::uint32_t* order);

}  // namespace kt::keys
