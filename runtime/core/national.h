// The national-language configuration: the 1359-byte block that OPTIONS.CTL
// replaces (collation table, letter lists, month names, the critical-error
// texts and answer letters, the help texts, AM and PM), the collation flag,
// and the letter lists decoded from the block for upper- and lower-casing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kt {

// Where each table and text lies in the national-language block.
namespace national_block {
inline constexpr std::size_t collation = 0;
inline constexpr std::size_t collation_size = 256;
inline constexpr std::size_t upper_letters = 256;
inline constexpr std::size_t lower_letters = 307;
inline constexpr std::size_t letters_size = 51;  // zero-filled: at most 50 letters
inline constexpr std::size_t letters_end = 358;
inline constexpr std::size_t short_months = 358;  // 12 of 4 bytes, zero-terminated
inline constexpr std::size_t short_month_size = 4;
inline constexpr std::size_t months = 406;  // 12 of 13 bytes, zero-filled
inline constexpr std::size_t month_size = 13;
inline constexpr std::size_t answer_letters = 1266;  // abort, retry, ignore, fail
inline constexpr std::size_t help_and_day_half = 1270;  // zero-terminated texts, one after the other
inline constexpr std::size_t help_and_day_half_size = 89;
inline constexpr std::size_t size = 1359;
}  // namespace national_block

// The texts of the critical-error prompt, each a zero-terminated field.
enum class CriticalText {
  action,              // "Action:"
  during,              // " during "
  read,                // "read"
  write,               // "write"
  error_on_disk,       // "Error on disk "
  error_on,            // "Error on "
  general_failure,     // "General failure"
  printer_off_line,    // "Printer off-line"
  allocation_table,    // "File allocation table"
  memory_corrupt,      // "Memory image corrupt"
  write_protected,     // "Write to write protected disk"
  not_ready,           // "Device not ready"
  crc_error,           // "CRC data error"
  sector_not_found,    // "Sector not found"
  out_of_paper,        // "Printer out of paper"
  abort_answer,        // "(A)bort  - End this program!"
  ignore_answer,       // "(I)gnore - Error is not important"
  retry_answer,        // "(R)etry  - After correcting error"
  fail_answer,         // "(F)ail   - Return error to program"
};

struct NationalConfig {
  // When set, text compares and key values go through the collation table.
  bool collate = false;
  std::array<std::uint8_t, 256> collation{};
  // Letters and their upper-case forms, position by position (at most 50).
  std::string lower_letters;
  std::string upper_letters;
  // The whole block as loaded; the fields above are decoded from it.
  std::array<std::uint8_t, national_block::size> block{};

  // The built-in block: identity collation (flag off), the 26 ASCII letters,
  // English month names and texts.
  static NationalConfig defaults();

  // Replaces the block byte for byte from the start of `bytes`; a short block
  // replaces only what it covers. The collation flag is left as it is: the
  // loader decides when to set it.
  void apply_block(std::span<const std::uint8_t> bytes);

  // A byte of the lower-case list becomes the byte at the same position of the
  // upper-case list; every other byte stays.
  std::uint8_t to_upper(std::uint8_t c) const;
  std::uint8_t to_lower(std::uint8_t c) const;
  // to_upper for every byte value, for loops over many bytes.
  std::array<std::uint8_t, 256> upper_table() const;

  // Texts of the block (up to their zero byte). Months count from 1.
  std::string short_month(int month) const;
  std::string month(int month) const;
  std::string critical_text(CriticalText t) const;
  // The answer letter at 0 abort, 1 retry, 2 ignore, 3 fail.
  std::uint8_t answer_letter(int answer) const { return block[national_block::answer_letters + static_cast<std::size_t>(answer)]; }
  // The zero-terminated texts after the answer letters: 0 to 2 the help
  // texts, 3 "AM", 4 "PM".
  std::string help_or_day_half(int index) const;
  std::string am() const { return help_or_day_half(3); }
  std::string pm() const { return help_or_day_half(4); }

 private:
  std::string field_text(std::size_t offset, std::size_t size) const;
  void decode_fields();
};

}  // namespace kt
