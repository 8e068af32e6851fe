// Checks every rule of a key's tree over a memory store, and lists its
// entries in key order by following the leaf chain.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "keys/memory_store.h"

namespace kt::keys::testing {

struct Entry {
  std::uint32_t record;
  std::vector<std::uint8_t> value;
  bool operator==(const Entry&) const = default;
};

// The leaf entries from the first leaf along the next links.
std::vector<Entry> leaf_entries(MemoryNodeStore& store, std::size_t key_length);

// Every level a doubly linked chain in key order, separators equal to each
// child's last value, parents right, no node unreached, header consistent.
// Returns the first fault found, or "".
std::string check_tree(MemoryNodeStore& store, std::size_t key_length);

}  // namespace kt::keys::testing
