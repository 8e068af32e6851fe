/*
 * Translates between the in-memory description of a data file and the bytes at its front. A header
 * goes to and from its fixed 85-byte form field by field, while a FileDecl is turned into the
 * variable-length descriptor area that follows it: fields, keys with their components, text
 * entries, then dimension entries. The decode functions read single descriptors back, and the
 * fits_record checks tell whether what was read stays inside a record. Writing and reading share
 * the offsets in the header file, so a layout change must reach both directions and
 * data_offset_of, which says where record 1 begins.
 */
#include "files/data_format.h"

#include "runtime/core/little_endian.h"

namespace kt::files {

// The span must hold at least DataHeader::size bytes, since the last value, the checksum, fills
// bytes 83 and 84. Values sit at packed, unaligned offsets (record_count starts at byte 5), so
// each is placed singly instead of copying the struct.
void DataHeader::encode(std::span<std::uint8_t> b) const {
  le::put16(b, off_signature, signature);
  le::put16(b, off_attributes, attributes);
  le::put8(b, off_key_count, key_count);
  le::put32(b, off_record_count, record_count);
  le::put32(b, off_deleted_count, deleted_count);
  le::put16(b, off_field_count, field_count);
  le::put16(b, off_text_count, text_count);
  le::put16(b, off_dimension_count, dimension_count);
  le::put16(b, off_record_length, record_length);
  le::put32(b, off_data_offset, data_offset);
  le::put32(b, off_last_record, last_record);
  le::put32(b, off_first_record, first_record);
  le::put32(b, off_free_head, free_head);
  le::put_text(b, off_record_label, label_width, record_label);
  le::put_text(b, off_memo_label, label_width, memo_label);
  le::put_text(b, off_prefix, prefix_width, prefix);
  le::put_text(b, off_further, prefix_width, further);
  le::put16(b, off_memo_length, memo_length);
  le::put16(b, off_memo_width, memo_width);
  le::put32(b, off_recovery, recovery);
  le::put32(b, off_change_time, change_time);
  le::put32(b, off_change_date, change_date);
  le::put16(b, off_checksum, checksum);
}

// Takes every value as it stands, signature and checksum included; judging them is left to the
// caller.
DataHeader DataHeader::decode(std::span<const std::uint8_t> b) {
  DataHeader h;
  h.signature = le::get16(b, off_signature);
  h.attributes = le::get16(b, off_attributes);
  h.key_count = le::get8(b, off_key_count);
  h.record_count = le::get32(b, off_record_count);
  h.deleted_count = le::get32(b, off_deleted_count);
  h.field_count = le::get16(b, off_field_count);
  h.text_count = le::get16(b, off_text_count);
  h.dimension_count = le::get16(b, off_dimension_count);
  h.record_length = le::get16(b, off_record_length);
  h.data_offset = le::get32(b, off_data_offset);
  h.last_record = le::get32(b, off_last_record);
  h.first_record = le::get32(b, off_first_record);
  h.free_head = le::get32(b, off_free_head);
  h.record_label = le::get_text(b, off_record_label, label_width);
  h.memo_label = le::get_text(b, off_memo_label, label_width);
  h.prefix = le::get_text(b, off_prefix, prefix_width);
  h.further = le::get_text(b, off_further, prefix_width);
  h.memo_length = le::get16(b, off_memo_length);
  h.memo_width = le::get16(b, off_memo_width);
  h.recovery = le::get32(b, off_recovery);
  h.change_time = le::get32(b, off_change_time);
  h.change_date = le::get32(b, off_change_date);
  h.checksum = le::get16(b, off_checksum);
  return h;
}

namespace {

// Changes only ASCII a to z, so the result doesn't depend on the locale and other bytes pass
// through unchanged.
std::string upper(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

void append_field(std::vector<std::uint8_t>& out, const FileDecl& decl, const FieldDecl& f) {
  std::uint8_t d[field_desc::size] = {};
  std::span<std::uint8_t> b(d);
  le::put8(b, field_desc::off_type, f.type);
  le::put_text(b, field_desc::off_name, field_desc::name_width, upper(decl.qualified(f.label)));
  le::put16(b, field_desc::off_offset, f.offset);
  le::put16(b, field_desc::off_length, f.length);
  // Digits and places count for DECIMAL only; any other type stores 0, whatever the declaration
  // holds.
  le::put8(b, field_desc::off_digits, f.type == ftype::decimal ? f.digits : 0);
  le::put8(b, field_desc::off_places, f.type == ftype::decimal ? f.places : 0);
  le::put16(b, field_desc::off_carried1, f.carried1);
  le::put16(b, field_desc::off_carried2, f.carried2);
  out.insert(out.end(), b.begin(), b.end());
}

// Appends 19 bytes plus 6 for each component, so a key of two components takes 31. A reader needs
// the component count in the first byte to find where the next key starts.
void append_key(std::vector<std::uint8_t>& out, const FileDecl& decl, const KeyDecl& k) {
  std::uint8_t d[key_desc::size] = {};
  std::span<std::uint8_t> b(d);
  le::put8(b, key_desc::off_components, static_cast<std::uint8_t>(k.components.size()));
  le::put_text(b, key_desc::off_name, key_desc::name_width, upper(decl.qualified(k.label)));
  le::put8(b, key_desc::off_attr, k.attr);
  le::put8(b, key_desc::off_length, k.length());
  out.insert(out.end(), b.begin(), b.end());
  for (const auto& c : k.components) {
    std::uint8_t cd[key_desc::component_size] = {};
    std::span<std::uint8_t> cb(cd);
    le::put8(cb, key_desc::comp_off_type, c.type);
    le::put16(cb, key_desc::comp_off_field, c.field);
    le::put16(cb, key_desc::comp_off_offset, c.offset);
    le::put8(cb, key_desc::comp_off_length, c.length);
    out.insert(out.end(), cb.begin(), cb.end());
  }
}

// Fields keep declaration order because key components refer to them by position, counted from 1.
void append_fields_and_keys(std::vector<std::uint8_t>& out, const FileDecl& decl) {
  for (const auto& f : decl.fields) append_field(out, decl, f);
  for (const auto& k : decl.keys) append_key(out, decl, k);
}

// Low byte first: 300 (0x012C) becomes 2C 01.
void append_le16(std::vector<std::uint8_t>& out, std::size_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

}  // namespace

// The label comes back as stored, such as "PFS:DATA_PATH"; passing it through FileDecl::qualified
// again would double the prefix.
FieldDecl decode_field(std::span<const std::uint8_t> b) {
  FieldDecl f{};
  f.type = le::get8(b, field_desc::off_type);
  f.label = le::get_text(b, field_desc::off_name, field_desc::name_width);
  f.offset = le::get16(b, field_desc::off_offset);
  f.length = le::get16(b, field_desc::off_length);
  f.digits = le::get8(b, field_desc::off_digits);
  f.places = le::get8(b, field_desc::off_places);
  f.carried1 = le::get16(b, field_desc::off_carried1);
  f.carried2 = le::get16(b, field_desc::off_carried2);
  return f;
}

KeyComponent decode_component(std::span<const std::uint8_t> b) {
  return {le::get8(b, key_desc::comp_off_type), le::get16(b, key_desc::comp_off_field),
          le::get16(b, key_desc::comp_off_offset), le::get8(b, key_desc::comp_off_length)};
}

bool fits_record(const FieldDecl& f, std::uint32_t data_length) {
  // The sum is formed in 32 bits, so offset 65535 with length 1 gives 65536 instead of wrapping to
  // 0. A field ending exactly at data_length fits.
  return static_cast<std::uint32_t>(f.offset) + f.length <= data_length;
}

bool fits_record(std::span<const KeyComponent> components, std::uint16_t field_count, std::uint32_t data_length) {
  for (const KeyComponent& c : components) {
    // Field numbers start at 1, so 0 names no field. An empty component list passes.
    if (c.field == 0 || c.field > field_count) return false;
    if (static_cast<std::uint32_t>(c.offset) + c.length > data_length) return false;
  }
  return true;
}

std::vector<std::uint8_t> descriptor_image(const FileDecl& decl) {
  std::vector<std::uint8_t> out;
  append_fields_and_keys(out, decl);
  for (const auto& t : decl.text_entries) {
    append_le16(out, t.size());
    out.insert(out.end(), t.begin(), t.end());
  }
  for (const auto& d : decl.dimension_entries) out.insert(out.end(), d.begin(), d.end());
  return out;
}

std::vector<std::uint8_t> descriptor_area(const FileDecl& decl) {
  std::vector<std::uint8_t> out;
  append_fields_and_keys(out, decl);
  // A text entry gains one byte on disk: its length word counts a closing 0.
  for (const auto& t : decl.text_entries) {
    // The text "AB" is written as 03 00 41 42 00, five bytes, where descriptor_image gives 02 00
    // 41 42, four bytes.
    append_le16(out, t.size() + 1);
    out.insert(out.end(), t.begin(), t.end());
    out.push_back(0);
  }
  for (const auto& d : decl.dimension_entries) out.insert(out.end(), d.begin(), d.end());
  return out;
}

// Adding one byte per text entry to the image length gives the length of descriptor_area, so
// record 1 follows that area directly. Two fields and one single-component key without text or
// dimension entries give 85 + 54 + 25 = 164.
std::uint32_t data_offset_of(const FileDecl& decl) {
  return static_cast<std::uint32_t>(DataHeader::size + descriptor_image(decl).size() + decl.text_entries.size());
}

}  // namespace kt::files
