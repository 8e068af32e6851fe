// The national-language configuration the key engine and comparisons use:
// the collation flag and table and the lower/upper letter lists.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kt {

// Where the collation table and the letter lists lie in the national-language
// block that OPTIONS.CTL replaces (the 1359 bytes after its signature).
namespace national_block {
inline constexpr std::size_t collation = 0;
inline constexpr std::size_t collation_size = 256;
inline constexpr std::size_t upper_letters = 256;
inline constexpr std::size_t lower_letters = 307;
inline constexpr std::size_t letters_size = 51;  // zero-filled: at most 50 letters
inline constexpr std::size_t letters_end = 358;
inline constexpr std::size_t size = 1359;
}  // namespace national_block

struct NationalConfig {
  // When set, text compares and key values go through the collation table.
  bool collate = false;
  std::array<std::uint8_t, 256> collation{};
  // Letters and their upper-case forms, position by position (at most 50).
  std::string lower_letters;
  std::string upper_letters;

  // Identity collation, collation off, the 26 ASCII letters.
  static NationalConfig defaults();

  // Replaces the collation table and the letter lists from the first bytes of
  // a national-language block; a short block replaces only what it covers.
  // The collation flag is left as it is: the loader decides when to set it.
  void apply_block(std::span<const std::uint8_t> block);

  // A byte of the lower-case list becomes the byte at the same position of the
  // upper-case list; every other byte stays.
  std::uint8_t to_upper(std::uint8_t c) const;
  std::uint8_t to_lower(std::uint8_t c) const;
  // to_upper for every byte value, for loops over many bytes.
  std::array<std::uint8_t, 256> upper_table() const;
};

}  // namespace kt
