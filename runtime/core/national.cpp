#include "runtime/core/national.h"

#include <algorithm>

namespace kt {

namespace {

// A zero-filled letter field: the letters up to its first zero byte.
std::string letters_of(std::span<const std::uint8_t> field) {
  std::string s;
  for (std::uint8_t b : field) {
    if (b == 0) break;
    s.push_back(static_cast<char>(b));
  }
  return s;
}

// Maps c through the pair of lists: position in `from` to the byte of `to`.
std::uint8_t map_letter(std::uint8_t c, const std::string& from, const std::string& to) {
  if (c == 0) return c;
  auto pos = from.find(static_cast<char>(c));
  if (pos == std::string::npos || pos >= to.size()) return c;
  return static_cast<std::uint8_t>(to[pos]);
}

}  // namespace

NationalConfig NationalConfig::defaults() {
  NationalConfig c;
  for (std::size_t i = 0; i < c.collation.size(); ++i) c.collation[i] = static_cast<std::uint8_t>(i);
  c.lower_letters = "abcdefghijklmnopqrstuvwxyz";
  c.upper_letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  return c;
}

void NationalConfig::apply_block(std::span<const std::uint8_t> block) {
  namespace nb = national_block;
  auto covered = [&](std::size_t offset, std::size_t size) {
    if (block.size() <= offset) return std::span<const std::uint8_t>{};
    return block.subspan(offset, std::min(size, block.size() - offset));
  };
  auto table = covered(nb::collation, nb::collation_size);
  std::copy(table.begin(), table.end(), collation.begin());
  // A partly covered letter field keeps the built-in letters beyond the cut.
  auto merge = [&](std::string& letters, std::size_t offset) {
    auto field = covered(offset, nb::letters_size);
    if (field.empty()) return;
    std::array<std::uint8_t, nb::letters_size> bytes{};
    std::copy(letters.begin(), letters.end(), bytes.begin());
    std::copy(field.begin(), field.end(), bytes.begin());
    letters = letters_of(std::span<const std::uint8_t>(bytes).first(nb::letters_size - 1));
  };
  merge(upper_letters, nb::upper_letters);
  merge(lower_letters, nb::lower_letters);
}

std::uint8_t NationalConfig::to_upper(std::uint8_t c) const {
  return map_letter(c, lower_letters, upper_letters);
}

std::uint8_t NationalConfig::to_lower(std::uint8_t c) const {
  return map_letter(c, upper_letters, lower_letters);
}

std::array<std::uint8_t, 256> NationalConfig::upper_table() const {
  std::array<std::uint8_t, 256> t{};
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = to_upper(static_cast<std::uint8_t>(i));
  return t;
}

}  // namespace kt
