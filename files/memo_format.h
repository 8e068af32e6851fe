// Memo file layout: a 6-byte header (signature, head of the free-block
// chain), then 256-byte blocks numbered from 1. A block is the number of the
// next block of its memo (or of the next free block) and 252 text bytes; in a
// memo's last block the bytes behind the text are 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/core/little_endian.h"
#include "files/data_format.h"

namespace kt::files {

inline constexpr std::size_t memo_block_size = 256;
inline constexpr std::size_t memo_text_size = 252;

using MemoBlock = std::array<std::uint8_t, memo_block_size>;
using MemoHeaderBytes = std::array<std::uint8_t, memo_header_size>;

struct MemoHeader {
  static constexpr std::size_t off_signature = 0;
  static constexpr std::size_t off_free_head = 2;

  std::uint16_t signature = memo_signature;
  std::uint32_t free_head = 0;  // first block of the free-block chain, 0 when empty

  void encode(std::span<std::uint8_t> b) const {
    le::put16(b, off_signature, signature);
    le::put32(b, off_free_head, free_head);
  }
  static MemoHeader decode(std::span<const std::uint8_t> b) {
    MemoHeader h;
    h.signature = le::get16(b, off_signature);
    h.free_head = le::get32(b, off_free_head);
    return h;
  }
};

namespace memo_block {
inline constexpr std::size_t off_next = 0;
inline constexpr std::size_t off_text = 4;

// File offset of block b (b >= 1).
inline std::uint64_t offset(std::uint32_t b) {
  return memo_header_size + static_cast<std::uint64_t>(memo_block_size) * (b - 1);
}
inline std::uint32_t next(std::span<const std::uint8_t> block) { return le::get32(block, off_next); }
inline void set_next(std::span<std::uint8_t> block, std::uint32_t v) { le::put32(block, off_next, v); }
}  // namespace memo_block

}  // namespace kt::files
