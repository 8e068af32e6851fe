// The shape of a packed tree: how many nodes each level has, from the leaves
// up, and how the levels are numbered (root 1, each level left to right,
// the leaves last).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kt::keys {

struct LevelPlan {
  std::vector<std::uint32_t> nodes;  // nodes[0] leaves, nodes[1] the level above, ..., back() == 1
  std::uint32_t total = 1;           // node count T

  std::uint16_t depth() const { return static_cast<std::uint16_t>(nodes.size()); }
  // Number of the first node of level i (0 = leaves).
  std::uint32_t first(std::size_t i) const {
    std::uint32_t above = 0;
    for (std::size_t j = i + 1; j < nodes.size(); ++j) above += nodes[j];
    return above + 1;
  }
};

// For n entries and node capacity c (c >= 2): ceil(n / c) leaves, then ceil of
// each level over c until a level of one node. No entries: one empty leaf.
inline LevelPlan plan_levels(std::uint64_t n, std::uint32_t c) {
  LevelPlan p;
  std::uint64_t level = n == 0 ? 1 : (n + c - 1) / c;
  p.nodes.push_back(static_cast<std::uint32_t>(level));
  while (level > 1) {
    level = (level + c - 1) / c;
    p.nodes.push_back(static_cast<std::uint32_t>(level));
  }
  p.total = 0;
  for (auto m : p.nodes) p.total += m;
  return p;
}

}  // namespace kt::keys
