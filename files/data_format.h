// Data file layout: the 85-byte header, the descriptor area built from a
// declaration, and the record prefix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "files/declaration.h"

namespace kt::files {

inline constexpr std::uint16_t data_signature = 0x3343;  // the bytes 'C', '3'
inline constexpr std::uint16_t memo_signature = 0x334D;  // the bytes 'M', '3'
inline constexpr std::size_t memo_header_size = 6;

struct DataHeader {
  static constexpr std::size_t size = 85;
  static constexpr std::size_t off_signature = 0;
  static constexpr std::size_t off_attributes = 2;
  static constexpr std::size_t off_key_count = 4;
  static constexpr std::size_t off_record_count = 5;
  static constexpr std::size_t off_deleted_count = 9;
  static constexpr std::size_t off_field_count = 13;
  static constexpr std::size_t off_text_count = 15;
  static constexpr std::size_t off_dimension_count = 17;
  static constexpr std::size_t off_record_length = 19;
  static constexpr std::size_t off_data_offset = 21;
  static constexpr std::size_t off_last_record = 25;
  static constexpr std::size_t off_first_record = 29;
  static constexpr std::size_t off_free_head = 33;
  static constexpr std::size_t off_record_label = 37;
  static constexpr std::size_t off_memo_label = 49;
  static constexpr std::size_t off_prefix = 61;
  static constexpr std::size_t off_further = 64;
  static constexpr std::size_t off_memo_length = 67;
  static constexpr std::size_t off_memo_width = 69;
  static constexpr std::size_t off_recovery = 71;
  static constexpr std::size_t off_change_time = 75;
  static constexpr std::size_t off_change_date = 79;
  static constexpr std::size_t off_checksum = 83;
  static constexpr std::size_t label_width = 12;
  static constexpr std::size_t prefix_width = 3;

  std::uint16_t signature = data_signature;
  std::uint16_t attributes = 0;
  std::uint8_t key_count = 0;
  std::uint32_t record_count = 0;   // slots, deleted ones included
  std::uint32_t deleted_count = 0;
  std::uint16_t field_count = 0;
  std::uint16_t text_count = 0;
  std::uint16_t dimension_count = 0;
  std::uint16_t record_length = 0;  // data length + 5
  std::uint32_t data_offset = 0;    // file offset of record 1
  std::uint32_t last_record = 0;    // highest record number ever written
  std::uint32_t first_record = 0;   // lowest record number ever written, 0 while none
  std::uint32_t free_head = 0;      // head of the free-record chain
  std::string record_label = "RECORD";
  std::string memo_label = "REMARKS";
  std::string prefix = "   ";
  std::string further = "   ";
  std::uint16_t memo_length = 0;
  std::uint16_t memo_width = 0;
  std::uint32_t recovery = 0;       // nonzero: left interrupted
  std::uint32_t change_time = 0;    // standard time
  std::uint32_t change_date = 0;    // standard date
  std::uint16_t checksum = 0;

  void encode(std::span<std::uint8_t> b) const;
  static DataHeader decode(std::span<const std::uint8_t> b);
};

// Whether a header describes records of this declaration's layout: the
// signature, record length, key count and the attribute bits a file must
// share with its declaration (keyed, scrambled, memo, reclaim).
bool fits_declaration(const DataHeader& h, const FileDecl& decl);

// Record prefix: status byte and record link.
namespace record {
inline constexpr std::size_t prefix_size = 5;
inline constexpr std::size_t off_status = 0;
inline constexpr std::size_t off_link = 1;
inline constexpr std::uint8_t status_added = 0x01;
inline constexpr std::uint8_t status_deleted = 0x10;
inline bool is_deleted(std::uint8_t status) { return (status & status_deleted) != 0; }
}  // namespace record

// Descriptor layouts.
namespace field_desc {
inline constexpr std::size_t size = 27;
inline constexpr std::size_t off_type = 0;
inline constexpr std::size_t off_name = 1;
inline constexpr std::size_t name_width = 16;
inline constexpr std::size_t off_offset = 17;
inline constexpr std::size_t off_length = 19;
inline constexpr std::size_t off_digits = 21;
inline constexpr std::size_t off_places = 22;
inline constexpr std::size_t off_carried1 = 23;
inline constexpr std::size_t off_carried2 = 25;
}  // namespace field_desc

namespace key_desc {
inline constexpr std::size_t size = 19;
inline constexpr std::size_t off_components = 0;
inline constexpr std::size_t off_name = 1;
inline constexpr std::size_t name_width = 16;
inline constexpr std::size_t off_attr = 17;
inline constexpr std::size_t off_length = 18;
inline constexpr std::size_t component_size = 6;
inline constexpr std::size_t comp_off_type = 0;
inline constexpr std::size_t comp_off_field = 1;
inline constexpr std::size_t comp_off_offset = 3;
inline constexpr std::size_t comp_off_length = 5;
}  // namespace key_desc

// A field descriptor and a key component as the descriptor area holds them.
FieldDecl decode_field(std::span<const std::uint8_t> b);  // the label is the stored name, prefix and all
KeyComponent decode_component(std::span<const std::uint8_t> b);

// Whether a field lies within a record of `data_length` data bytes.
bool fits_record(const FieldDecl& f, std::uint32_t data_length);
// Whether a key descriptor's components fit its file: each names one of the
// `field_count` fields and lies within the record data. (The key length the
// descriptor gives is the declaration's business: OPEN compares it.)
bool fits_record(std::span<const KeyComponent> components, std::uint16_t field_count, std::uint32_t data_length);

// The descriptor image of a declaration: field descriptors, key descriptors
// with their components, text entries (as the declaration holds them: length
// word and characters) and dimension entries.
std::vector<std::uint8_t> descriptor_image(const FileDecl& decl);
// The descriptor area as a file carries it: the image with each text entry
// written as length + 1, its characters and a 0 byte.
std::vector<std::uint8_t> descriptor_area(const FileDecl& decl);
// 85 + descriptor-image length + text-entry count.
std::uint32_t data_offset_of(const FileDecl& decl);

}  // namespace kt::files
