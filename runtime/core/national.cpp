/*
 * Holds the national-language texts and tables as one fixed-layout block of bytes and answers
 * lookups from it. The built-in block is composed first, and bytes supplied later are laid over
 * its start. Both routes end by decoding the collation table and the two letter lists into members
 * of their own, which case mapping then uses. Month names, critical-error texts and help texts are
 * instead cut out of the block at each call, so they need no decoding.
 */
#include "runtime/core/national.h"

#include <algorithm>

namespace kt {

namespace {

// Offset and width of each critical-error text, in CriticalText order.
struct Field {
  std::size_t offset, size;
  std::string_view builtin;
};
// Indexed directly by CriticalText, so the rows must stay in that enum's order. The fields adjoin:
// offset 562 plus size 8 gives 570, where the next begins.
constexpr Field critical_fields[] = {
    {562, 8, "Action:"},
    {570, 13, " during "},
    {583, 11, "read"},
    {594, 11, "write"},
    {605, 26, "Error on disk "},
    {631, 41, "Error on "},
    {672, 50, "General failure"},
    {722, 50, "Printer off-line"},
    {772, 50, "File allocation table"},
    {822, 50, "Memory image corrupt"},
    {872, 50, "Write to write protected disk"},
    {922, 50, "Device not ready"},
    {972, 50, "CRC data error"},
    {1022, 50, "Sector not found"},
    {1072, 50, "Printer out of paper"},
    {1122, 36, "(A)bort  - End this program!"},
    {1158, 36, "(I)gnore - Error is not important"},
    {1194, 36, "(R)etry  - After correcting error"},
    {1230, 36, "(F)ail   - Return error to program"},
};

constexpr std::string_view builtin_short_months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
constexpr std::string_view builtin_months[] = {"January", "February", "March",     "April",   "May",      "June",
                                               "July",    "August",   "September", "October", "November", "December"};
constexpr std::string_view builtin_help_and_day_half[] = {
    "No help is available", "Help file cannot be found", "No help for this topic can be found", "AM", "PM"};

using Block = std::array<std::uint8_t, national_block::size>;

// Writes neither a terminator nor padding and does not check the field's width: the text must fit.
void put(Block& b, std::size_t offset, std::string_view text) {
  std::copy(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(offset));
}

Block builtin_block() {
  namespace nb = national_block;
  // The zero fill supplies the terminator after each text that is shorter than its field.
  Block b{};
  // By default each byte collates as its own value.
  for (std::size_t i = 0; i < nb::collation_size; ++i) b[nb::collation + i] = static_cast<std::uint8_t>(i);
  put(b, nb::upper_letters, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  put(b, nb::lower_letters, "abcdefghijklmnopqrstuvwxyz");
  for (std::size_t m = 0; m < 12; ++m) {
    put(b, nb::short_months + m * nb::short_month_size, builtin_short_months[m]);
    put(b, nb::months + m * nb::month_size, builtin_months[m]);
  }
  for (const Field& f : critical_fields) put(b, f.offset, f.builtin);
  put(b, nb::answer_letters, "ARIF");
  // These texts have no fixed slots but lie end to end, each followed by one zero: the first has
  // 20 characters, so the second starts 21 bytes in.
  std::size_t at = nb::help_and_day_half;
  for (std::string_view t : builtin_help_and_day_half) {
    put(b, at, t);
    at += t.size() + 1;
  }
  return b;
}

// Maps c through the pair of lists: position in `from` to the byte of `to`.
std::uint8_t map_letter(std::uint8_t c, const std::string& from, const std::string& to) {
  if (c == 0) return c;
  // The cast gives the same char form that field_text stores, so bytes above 127 match too. A
  // letter without a partner in the other list is returned unchanged.
  auto pos = from.find(static_cast<char>(c));
  if (pos == std::string::npos || pos >= to.size()) return c;
  return static_cast<std::uint8_t>(to[pos]);
}

}  // namespace

NationalConfig NationalConfig::defaults() {
  NationalConfig c;
  c.block = builtin_block();
  c.decode_fields();
  return c;
}

void NationalConfig::apply_block(std::span<const std::uint8_t> bytes) {
  // A shorter input replaces only the front of the block and the rest keeps its earlier contents;
  // excess bytes are ignored.
  const std::size_t n = std::min(bytes.size(), block.size());
  std::copy_n(bytes.begin(), n, block.begin());
  decode_fields();
}

std::string NationalConfig::field_text(std::size_t offset, std::size_t size) const {
  std::string s;
  for (std::size_t i = offset; i < offset + size && i < block.size() && block[i] != 0; ++i)
    s.push_back(static_cast<char>(block[i]));
  return s;
}

// Must run after every change to the block, or case mapping and collation would go on using the
// old copies.
void NationalConfig::decode_fields() {
  namespace nb = national_block;
  std::copy_n(block.begin() + nb::collation, nb::collation_size, collation.begin());
  // The last byte of a letter field is its terminator: at most 50 letters.
  upper_letters = field_text(nb::upper_letters, nb::letters_size - 1);
  lower_letters = field_text(nb::lower_letters, nb::letters_size - 1);
}

std::uint8_t NationalConfig::to_upper(std::uint8_t c) const { return map_letter(c, lower_letters, upper_letters); }

std::uint8_t NationalConfig::to_lower(std::uint8_t c) const { return map_letter(c, upper_letters, lower_letters); }

std::array<std::uint8_t, 256> NationalConfig::upper_table() const {
  std::array<std::uint8_t, 256> t{};
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = to_upper(static_cast<std::uint8_t>(i));
  return t;
}

std::string NationalConfig::short_month(int m) const {
  // Months count from 1; a number outside 1 to 12 gives an empty string.
  if (m < 1 || m > 12) return {};
  return field_text(national_block::short_months + static_cast<std::size_t>(m - 1) * national_block::short_month_size,
                    national_block::short_month_size);
}

std::string NationalConfig::month(int m) const {
  if (m < 1 || m > 12) return {};
  return field_text(national_block::months + static_cast<std::size_t>(m - 1) * national_block::month_size,
                    national_block::month_size);
}

std::string NationalConfig::critical_text(CriticalText t) const {
  const Field& f = critical_fields[static_cast<std::size_t>(t)];
  return field_text(f.offset, f.size);
}

std::string NationalConfig::help_or_day_half(int index) const {
  std::size_t at = national_block::help_and_day_half;
  const std::size_t end = at + national_block::help_and_day_half_size;
  // Steps over `index` terminated texts; with the built-in block, index 3 reaches "AM" and 4 "PM".
  for (int i = 0; i < index && at < end; ++i) {
    while (at < end && block[at] != 0) ++at;
    ++at;
  }
  // The step past a terminator can leave `at` at or beyond the end, and this test keeps `end - at`
  // from wrapping around.
  if (at >= end) return {};
  return field_text(at, end - at);
}

}  // namespace kt
