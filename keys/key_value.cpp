/*
 * Turns record fields into key bytes whose unsigned byte order is the wanted key order, so later
 * comparisons need only memcmp. KeyCoder::build walks a key's components, sends text through the
 * case and collation tables and numbers through encode_number, and joins the results into one
 * value. all_blank cuts a finished value by the same component lengths, so the two walks must stay
 * in step.
 */
#include "keys/key_value.h"

#include <algorithm>
#include <cstring>

namespace kt::keys {

ComponentKind component_kind(std::uint8_t field_type) {
  switch (field_type) {
    case files::ftype::byte: return ComponentKind::byte;
    case files::ftype::short_: return ComponentKind::short_;
    case files::ftype::long_: return ComponentKind::long_;
    case files::ftype::real: return ComponentKind::real;
    case files::ftype::decimal: return ComponentKind::decimal;
    default: return ComponentKind::text;  // STRING, picture string, GROUP
  }
}

namespace {

// Little-endian integer to big-endian with the sign bit inverted.
void encode_integer(std::span<const std::uint8_t> field, std::span<std::uint8_t> out) {
  // As two bytes, 1 is stored 01 00 and becomes 80 01, while -1 is FF FF and becomes 7F FF, so it
  // sorts below.
  std::reverse_copy(field.begin(), field.end(), out.begin());
  if (!out.empty()) out[0] ^= 0x80;
}

// IEEE double, stored least significant byte first: a positive value gets its
// sign bit set, a negative one has every bit inverted.
void encode_real(std::span<const std::uint8_t> field, std::span<std::uint8_t> out) {
  std::reverse_copy(field.begin(), field.end(), out.begin());
  if (out.empty()) return;
  if (out[0] & 0x80) {
    // Inverting makes the larger magnitude sort lower: -1.0 (BF F0 ...) becomes 40 0F ... and -2.0
    // (C0 00 ...) becomes 3F FF ....
    for (auto& b : out) b = static_cast<std::uint8_t>(~b);
  } else {
    out[0] |= 0x80;
  }
}

// Packed decimal in stored order: positive sets the sign bit, negative
// inverts every byte.
void encode_decimal(std::span<const std::uint8_t> field, std::span<std::uint8_t> out) {
  std::copy(field.begin(), field.end(), out.begin());
  if (out.empty()) return;
  if (out[0] & 0x80) {
    for (auto& b : out) b = static_cast<std::uint8_t>(~b);
  } else {
    out[0] |= 0x80;
  }
}

// A zero byte ends the text, so 20 00 41 counts as blank and 20 41 does not.
bool text_blank(std::span<const std::uint8_t> v) {
  for (std::uint8_t b : v) {
    if (b == 0) return true;
    if (b != ' ') return false;
  }
  return true;
}

// Tests the encoded form: encode_integer turns zero into 80 00 ..., not into all zeros.
bool integer_blank(std::span<const std::uint8_t> v) {
  for (std::size_t i = 0; i < v.size(); ++i)
    if (v[i] != (i == 0 ? 0x80 : 0x00)) return false;
  return true;
}

// 0.0 encodes as 80 00 ..., -0.0 as 7F FF ...
bool real_blank(std::span<const std::uint8_t> v) {
  if (v.empty()) return true;
  bool plus = v[0] == 0x80, minus = v[0] == 0x7F;
  std::uint8_t rest = plus ? 0x00 : 0xFF;
  if (!plus && !minus) return false;
  return std::all_of(v.begin() + 1, v.end(), [&](std::uint8_t b) { return b == rest; });
}

// Only a positive zero is blank: the stored bytes were all 0 (the first may
// also have been 0x80 in the encoded form, which is the same positive zero).
bool decimal_blank(std::span<const std::uint8_t> v) {
  if (v.empty()) return true;
  if (v[0] != 0x80 && v[0] != 0x00) return false;
  return std::all_of(v.begin() + 1, v.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

// The encoders write field.size() bytes unchecked, so out must be at least that long. A byte is
// unsigned and already sorts correctly as stored.
void encode_number(ComponentKind kind, std::span<const std::uint8_t> field, std::span<std::uint8_t> out) {
  switch (kind) {
    case ComponentKind::short_:
    case ComponentKind::long_: encode_integer(field, out); return;
    case ComponentKind::real: encode_real(field, out); return;
    case ComponentKind::decimal: encode_decimal(field, out); return;
    case ComponentKind::byte:
    case ComponentKind::text: std::copy(field.begin(), field.end(), out.begin()); return;
  }
}

KeyCoder::KeyCoder(const NationalConfig& national)
    : upper_(national.upper_table()), collation_(national.collation), collate_(national.collate) {}

// Case folding comes first and its result indexes the collation table, so bytes with the same
// upper form encode alike. Each input byte gives one output byte, which keeps build's component
// offsets valid.
void KeyCoder::encode_text(std::span<const std::uint8_t> field, bool upper, std::span<std::uint8_t> out) const {
  const std::size_t n = field.size();
  if (upper && collate_) {
    for (std::size_t i = 0; i < n; ++i) out[i] = collation_[upper_[field[i]]];
  } else if (upper) {
    for (std::size_t i = 0; i < n; ++i) out[i] = upper_[field[i]];
  } else if (collate_) {
    for (std::size_t i = 0; i < n; ++i) out[i] = collation_[field[i]];
  } else {
    std::copy(field.begin(), field.end(), out.begin());
  }
}

void KeyCoder::build(const files::KeyDecl& key, std::span<const std::uint8_t> record,
                     std::span<std::uint8_t> out) const {
  const bool upper = (key.attr & key_flag::upper_case) != 0;
  std::size_t at = 0;
  for (const auto& c : key.components) {
    // A component that does not fit whole ends the key: with 10 bytes of room and three components
    // of 4, the third is left out and the last 2 bytes become zero.
    if (at + c.length > out.size()) break;
    // A component of 4 at offset 8 in a 10-byte record has 2 bytes. The offset test keeps the
    // unsigned subtraction from wrapping.
    std::size_t have = c.offset < record.size() ? std::min<std::size_t>(c.length, record.size() - c.offset) : 0;
    std::span<const std::uint8_t> in;
    std::array<std::uint8_t, 256> field;
    if (have == c.length) {
      in = record.subspan(c.offset, c.length);
    } else {
      // A component reaching beyond the record reads the missing bytes as 0.
      std::fill(field.begin(), field.end(), std::uint8_t{0});
      // Padding precedes encoding, so a long cut to 05 00 is read as 05 00 00 00 and encodes as 80
      // 00 00 05.
      if (have > 0) std::memcpy(field.data(), record.data() + c.offset, have);
      in = std::span<const std::uint8_t>(field).first(c.length);
    }
    auto dst = out.subspan(at, c.length);
    ComponentKind kind = component_kind(c.type);
    if (kind == ComponentKind::text)
      encode_text(in, upper, dst);
    else
      encode_number(kind, in, dst);
    at += c.length;
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(at), out.end(), std::uint8_t{0});
}

// On a shared prefix the shorter value sorts first. The zero-length guard keeps memcmp away from
// the null pointer an empty span may hold.
int compare_values(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  std::size_t n = std::min(a.size(), b.size());
  int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The record number breaks ties, giving duplicate values a definite order.
int compare_entries(std::span<const std::uint8_t> a_value, std::uint32_t a_record,
                    std::span<const std::uint8_t> b_value, std::uint32_t b_record) {
  int c = compare_values(a_value, b_value);
  if (c != 0) return c;
  return a_record < b_record ? -1 : (a_record > b_record ? 1 : 0);
}

// One component that is not blank settles the answer; a key with no components counts as blank.
bool all_blank(const files::KeyDecl& key, std::span<const std::uint8_t> value) {
  std::size_t at = 0;
  for (const auto& c : key.components) {
    if (at + c.length > value.size()) break;
    auto v = value.subspan(at, c.length);
    at += c.length;
    bool blank = false;
    switch (component_kind(c.type)) {
      case ComponentKind::text: blank = text_blank(v); break;
      case ComponentKind::byte: blank = v.empty() || v[0] == 0; break;
      case ComponentKind::short_:
      case ComponentKind::long_: blank = integer_blank(v); break;
      case ComponentKind::real: blank = real_blank(v); break;
      case ComponentKind::decimal: blank = decimal_blank(v); break;
    }
    if (!blank) return false;
  }
  return true;
}

}  // namespace kt::keys
