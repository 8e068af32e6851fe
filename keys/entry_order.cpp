#include "keys/entry_order.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace kt::keys {
namespace {

std::uint32_t record_of(const std::uint8_t* e) {
  return static_cast<std::uint32_t>(e[0]) | (static_cast<std::uint32_t>(e[1]) << 8) |
         (static_cast<std::uint32_t>(e[2]) << 16) | (static_cast<std::uint32_t>(e[3]) << 24);
}

// One entry while it is sorted: eight value bytes from the depth being
// sorted on, as a big-endian number (ordering by it orders by those bytes),
// and the entry's index.
struct Item {
  std::uint64_t word;
  std::uint32_t index;
};

// Groups this small are sorted by comparison.
constexpr std::size_t small_group = 24;

class RadixSort {
 public:
  RadixSort(const std::uint8_t* entries, std::size_t count, std::size_t entry_size)
      : base_(entries), size_(entry_size), value_size_(entry_size - 4), items_(count), spare_(count) {
    for (std::size_t i = 0; i < count; ++i) items_[i].index = static_cast<std::uint32_t>(i);
  }

  void run(std::uint32_t* order) {
    sort(0, items_.size(), 0);
    for (std::size_t i = 0; i < items_.size(); ++i) order[i] = items_[i].index;
  }

 private:
  const std::uint8_t* value(std::uint32_t index) const { return base_ + static_cast<std::size_t>(index) * size_ + 4; }

  // Items [from, to) agree on their first `depth` value bytes.
  void sort(std::size_t from, std::size_t to, std::size_t depth) {
    std::size_t n = to - from;
    if (n < 2) return;
    if (n <= small_group) return by_comparison(from, to, depth);
    for (std::size_t i = from; i < to; ++i) items_[i].word = value_word(value(items_[i].index), value_size_, depth);
    by_words(from, to);
    const std::size_t next = depth + 8;
    for (std::size_t i = from; i < to;) {
      std::size_t j = i + 1;
      while (j < to && items_[j].word == items_[i].word) ++j;
      if (j - i > 1) {
        if (next < value_size_)
          sort(i, j, next);
        else
          by_record(i, j);
      }
      i = j;
    }
  }

  // A stable least-significant-byte-first pass per byte of the words,
  // skipping the bytes that all items share.
  void by_words(std::size_t from, std::size_t to) {
    const std::size_t n = to - from;
    std::array<std::array<std::uint32_t, 256>, 8> counts{};
    for (std::size_t i = from; i < to; ++i) {
      std::uint64_t w = items_[i].word;
      for (std::size_t b = 0; b < 8; ++b) ++counts[b][(w >> (8 * b)) & 0xFF];
    }
    Item* src = items_.data() + from;
    Item* dst = spare_.data() + from;
    for (std::size_t b = 0; b < 8; ++b) {
      auto& c = counts[b];
      if (c[(src[0].word >> (8 * b)) & 0xFF] == n) continue;
      std::uint32_t at = 0;
      for (auto& slot : c) {
        std::uint32_t k = slot;
        slot = at;
        at += k;
      }
      for (std::size_t i = 0; i < n; ++i) dst[c[(src[i].word >> (8 * b)) & 0xFF]++] = src[i];
      std::swap(src, dst);
    }
    if (src != items_.data() + from) std::copy(src, src + n, items_.data() + from);
  }

  // Equal values: record order. Entries come in record order from the
  // gather, so this is mostly a check.
  void by_record(std::size_t from, std::size_t to) {
    auto less = [this](const Item& a, const Item& b) {
      return record_of(value(a.index) - 4) < record_of(value(b.index) - 4);
    };
    if (!std::is_sorted(items_.begin() + from, items_.begin() + to, less))
      std::sort(items_.begin() + from, items_.begin() + to, less);
  }

  void by_comparison(std::size_t from, std::size_t to, std::size_t depth) {
    const std::size_t rest = value_size_ - depth;
    auto less = [this, depth, rest](const Item& a, const Item& b) {
      const std::uint8_t* va = value(a.index);
      const std::uint8_t* vb = value(b.index);
      if (int c = rest == 0 ? 0 : std::memcmp(va + depth, vb + depth, rest); c != 0) return c < 0;
      return record_of(va - 4) < record_of(vb - 4);
    };
    for (std::size_t i = from + 1; i < to; ++i) {
      Item x = items_[i];
      std::size_t j = i;
      for (; j > from && less(x, items_[j - 1]); --j) items_[j] = items_[j - 1];
      items_[j] = x;
    }
  }

  const std::uint8_t* base_;
  std::size_t size_;
  std::size_t value_size_;
  std::vector<Item> items_;
  std::vector<Item> spare_;
};

}  // namespace

int compare_entry_bytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t entry_size) {
  if (int c = std::memcmp(a + 4, b + 4, entry_size - 4); c != 0) return c;
  std::uint32_t ra = record_of(a), rb = record_of(b);
  return ra < rb ? -1 : (ra > rb ? 1 : 0);
}

void radix_order(const std::uint8_t* entries, std::size_t count, std::size_t entry_size, std::uint32_t* order) {
  RadixSort(entries, count, entry_size).run(order);
}

}  // namespace kt::keys
