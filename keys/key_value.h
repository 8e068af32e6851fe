// Key values: the bytes by which a key orders records. Each component of a key
// is encoded from its record field so that an unsigned byte comparison of two
// key values gives the order of the field values.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "files/declaration.h"
#include "runtime/core/national.h"

namespace kt::keys {

// Bits of the key attribute byte.
namespace key_flag {
inline constexpr std::uint8_t index_mask = 0x0F;  // low 4 bits 1: an index
inline constexpr std::uint8_t duplicates = 0x10;
inline constexpr std::uint8_t upper_case = 0x20;
inline constexpr std::uint8_t blank_entry = 0x40;
// The flags a key file header must share with the declaration.
inline constexpr std::uint8_t checked = duplicates | upper_case | blank_entry;
}  // namespace key_flag

// The encodings a component can have, by its field type code.
enum class ComponentKind { text, byte, short_, long_, real, decimal };
ComponentKind component_kind(std::uint8_t field_type);

// Builds key values with one national-language configuration. The letter
// table is taken once, at construction.
class KeyCoder {
 public:
  explicit KeyCoder(const NationalConfig& national);

  // Writes the key value of `key` for the record data `record` (the record
  // buffer without its 5-byte prefix) into `out`, which holds key length bytes.
  void build(const files::KeyDecl& key, std::span<const std::uint8_t> record,
             std::span<std::uint8_t> out) const;

 private:
  void encode_text(std::span<const std::uint8_t> field, bool upper, std::span<std::uint8_t> out) const;
  std::array<std::uint8_t, 256> upper_;
  std::array<std::uint8_t, 256> collation_;
  bool collate_;
};

// Unsigned byte order: negative, 0 or positive.
int compare_values(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);
// Key value first, then record number.
int compare_entries(std::span<const std::uint8_t> a_value, std::uint32_t a_record,
                    std::span<const std::uint8_t> b_value, std::uint32_t b_record);

// True when every component of the encoded value counts as blank or zero.
bool all_blank(const files::KeyDecl& key, std::span<const std::uint8_t> value);

// The encoding of one numeric component: `field` as stored in the record,
// `out` of the same size.
void encode_number(ComponentKind kind, std::span<const std::uint8_t> field, std::span<std::uint8_t> out);

}  // namespace kt::keys
