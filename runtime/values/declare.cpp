/*
 * Builds a module's variable table and data area by appending to both. A declaration reserves
 * storage if it needs any, packs an entry of type code, data offsets and kind bytes, and returns a
 * handle made from the entry's place in the table. Both areas are vectors that may move as they
 * grow, so offsets are passed around and pointers are taken only after the last reservation. The
 * entry layouts must match what decoding reads.
 */
#include "runtime/values/declare.h"

#include <algorithm>
#include <stdexcept>

#include "runtime/core/little_endian.h"
#include "runtime/values/decimal.h"

namespace kt::values {

VarType VarType::decimal(int i, int d) {
  VarType t{code::decimal_var, 0, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(d)};
  // The length is derived from the digits: 5 before the point and 2 after take (5 + 2 + 2) / 2 = 4
  // bytes, a sign nibble and seven digits.
  t.length = static_cast<std::uint16_t>(decimal_bytes(i, d));
  return t;
}

std::size_t VarType::storage() const { return length; }

// The given length counts only in the default case; the numeric kinds have their own size, and
// digits and places matter for DECIMAL alone.
VarType VarType::of_field(std::uint8_t field_type, std::uint16_t length, int digits, int places) {
  switch (field_type) {
    case 1: return long_();
    case 2: return real();
    case 4: return short_();
    case 5: return byte();
    case 8: return decimal(digits, places);
    default: return string(length);
  }
}

// Members initialize in the order the class declares them, so offset_ must stay ahead of group_,
// which is declared over it.
RecordBuffer::RecordBuffer(Declarations& decl, std::uint16_t length)
    : decl_(decl), offset_(decl.reserve(length, ' ')), length_(length),
      group_(decl.variable_at(VarType::group(length), offset_)) {}

Handle RecordBuffer::field(const VarType& t, std::uint16_t at) {
  // The last byte must fit too: in a record of 100 bytes a LONG may start at 96, but at 97 it
  // would end at 101 and throws.
  if (static_cast<std::size_t>(at) + t.storage() > length_) throw std::out_of_range("field outside its record");
  return decl_.variable_at(t, offset_ + at);
}

Declarations::Declarations(Values& v, ModuleId m, std::size_t header_bytes) : v_(v), m_(m) {
  auto& table = v_.module(m_).table;
  if (table.size() < header_bytes) table.resize(header_bytes, 0);
}

Handle Declarations::handle_at(std::size_t offset) const {
  // Checked before the table grows, so a full table is left unchanged.
  if (offset > handle::offset_mask) throw std::length_error("variable table full");
  const auto h = static_cast<Handle>(offset);
  return m_ == global_module ? static_cast<Handle>(h | handle::global_bit) : h;
}

Handle Declarations::append(std::span<const std::uint8_t> bytes) {
  auto& table = v_.module(m_).table;
  // Taken before the insertion, while the table's size is still the new entry's start.
  const Handle h = handle_at(table.size());
  table.insert(table.end(), bytes.begin(), bytes.end());
  return h;
}

std::uint32_t Declarations::reserve(std::size_t n, std::uint8_t fill) {
  auto& data = v_.module(m_).data;
  const auto at = static_cast<std::uint32_t>(data.size());
  data.resize(data.size() + n, fill);
  return at;
}

namespace {

// The kind's own bytes of a variable entry (after its data offsets).
void put_kind_bytes(std::vector<std::uint8_t>& e, const VarType& t) {
  // Decoding reads these bytes by position, low byte first: a GROUP of 300 bytes gives 44, 1, 0,
  // 0. Kinds of fixed size add nothing.
  switch (t.code) {
    case code::group:
      e.push_back(static_cast<std::uint8_t>(t.length & 0xFF));
      e.push_back(static_cast<std::uint8_t>(t.length >> 8));
      e.push_back(0);
      e.push_back(0);
      break;
    case code::decimal_var:
      e.push_back(t.i);
      e.push_back(t.d);
      break;
    case code::string_var: e.push_back(static_cast<std::uint8_t>(t.length)); break;
    case code::picture_var:
      e.push_back(static_cast<std::uint8_t>(t.picture & 0xFF));
      e.push_back(static_cast<std::uint8_t>(t.picture >> 8));
      break;
    default: break;
  }
}

void put_offset(std::vector<std::uint8_t>& e, std::uint32_t at) {
  std::uint8_t b[3];
  le::put_offset3(b, at);
  e.insert(e.end(), b, b + 3);
}

}  // namespace

Handle Declarations::variable(const VarType& t) {
  // Text kinds start as blanks, which test as empty, and numbers as zero bytes, which read as 0.
  const std::uint32_t at = reserve(t.storage(), t.code == code::string_var || t.code == code::group ||
                                                         t.code == code::picture_var
                                                     ? std::uint8_t{' '}
                                                     : std::uint8_t{0});
  return variable_at(t, at);
}

// Writes the entry alone. The storage at this offset has to be reserved by the time the handle is
// decoded, since decoding fails on a value that runs past the data area.
Handle Declarations::variable_at(const VarType& t, std::uint32_t at) {
  std::vector<std::uint8_t> e{t.code};
  put_offset(e, at);
  put_kind_bytes(e, t);
  return append(e);
}

Handle Declarations::array(const VarType& element, std::span<const std::uint16_t> bounds) {
  std::size_t n = element.storage();
  for (auto b : bounds) n *= b;
  return array_at(element, bounds, reserve(n));
}

Handle Declarations::array_at(const VarType& element, std::span<const std::uint16_t> bounds, std::uint32_t at) {
  // The dimension record: strides from the last dimension outwards.
  std::vector<std::uint8_t> rec{static_cast<std::uint8_t>(bounds.size())};
  std::vector<std::uint16_t> strides(bounds.size());
  std::size_t stride = element.storage();
  // For LONG elements with bounds 3 and 5 the last stride is 4 and the first 4 * 5 = 20; the final
  // product, 60, is the array's whole size and is not stored.
  for (std::size_t k = bounds.size(); k-- > 0;) {
    strides[k] = static_cast<std::uint16_t>(stride);
    stride *= bounds[k];
  }
  for (std::size_t k = 0; k < bounds.size(); ++k) {
    std::uint8_t pair[4];
    le::put16(pair + dims::bound, bounds[k]);
    le::put16(pair + dims::stride, strides[k]);
    rec.insert(rec.end(), pair, pair + 4);
  }
  const std::uint32_t dims_at = reserve(rec.size());
  // begin() is taken after reserve, which may have moved the data area.
  std::copy(rec.begin(), rec.end(), v_.module(m_).data.begin() + dims_at);
  // An array's code is its element's plus 8, and the offset of the dimension record comes between
  // the data offset and the kind bytes.
  std::vector<std::uint8_t> e{static_cast<std::uint8_t>(element.code + 8)};
  put_offset(e, at);
  put_offset(e, dims_at);
  put_kind_bytes(e, element);
  return append(e);
}

Handle Declarations::byte_constant(std::uint8_t value) {
  const std::uint8_t e[] = {code::byte_constant, value};
  return append(e);
}

Handle Declarations::short_constant(std::int16_t value) {
  std::uint8_t e[3] = {code::short_constant};
  le::put16(e + 1, static_cast<std::uint16_t>(value));
  return append(e);
}

Handle Declarations::long_constant(std::int32_t value) {
  std::uint8_t e[5] = {code::long_constant};
  le::put32(e + 1, static_cast<std::uint32_t>(value));
  return append(e);
}

Handle Declarations::real_constant(double value) {
  std::uint8_t e[9] = {code::real_constant};
  le::put_real(e + 1, value);
  return append(e);
}

// Stored as an 8-byte REAL, not as packed digits; only the type code tells it from a real
// constant.
Handle Declarations::decimal_constant(double value) {
  std::uint8_t e[9] = {code::decimal_constant};
  le::put_real(e + 1, value);
  return append(e);
}

Handle Declarations::string_constant(std::string_view text) {
  // The length is a single byte, so longer text is cut to 255 characters.
  const std::size_t n = std::min<std::size_t>(text.size(), 255);
  std::vector<std::uint8_t> e{code::string_constant, static_cast<std::uint8_t>(n)};
  e.insert(e.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
  return append(e);
}

// The coded picture must be complete, because looking it up fails when its coded size runs past
// the table.
Handle Declarations::picture_constant(std::span<const std::uint8_t> coded) {
  std::vector<std::uint8_t> e{code::picture_constant};
  e.insert(e.end(), coded.begin(), coded.end());
  return append(e);
}

namespace {

std::vector<std::uint8_t> field_entry(std::uint8_t c, const ScreenFieldSpec& f) {
  // Bytes not set here stay zero; the caller adds the length or the picture handle.
  std::vector<std::uint8_t> e(entry::screen_field_size, 0);
  e[0] = c;
  e[entry::field_colour] = f.colour;
  e[entry::field_row] = f.row;
  e[entry::field_col] = f.col;
  le::put16(e.data() + entry::field_group, f.group);
  return e;
}

}  // namespace

Handle Declarations::screen_field(const ScreenFieldSpec& f) {
  auto e = field_entry(code::screen_field, f);
  e[entry::field_length] = f.length;
  return append(e);
}

// The spec's length is not used, as decoding takes the field's length from the picture's width.
Handle Declarations::screen_picture_field(const ScreenFieldSpec& f) {
  auto e = field_entry(code::screen_picture_field, f);
  le::put16(e.data() + entry::field_picture, f.picture);
  return append(e);
}

Handle Declarations::parameter_slot(std::uint8_t required_type) {
  const std::uint32_t at = reserve(ArgumentRecord::bytes);
  // Marks the record as holding no argument; decoding the slot fails until one is stored there.
  ArgumentRecord::encode_none(v_.module(m_).data.data() + at);
  std::uint8_t e[entry::param_slot_size] = {code::parameter_slot, required_type};
  le::put_offset3(e + entry::param_record, at);
  return append(e);
}

Handle Declarations::raw_entry(std::span<const std::uint8_t> bytes) { return append(bytes); }

std::uint32_t Declarations::data_offset(Handle h) const {
  const auto& table = v_.module(m_).table;
  // The mask drops the global bit, so the handle must belong to this object's module. The four
  // bytes checked next are the type code and the 3-byte offset; for an array that is the offset of
  // its first element.
  const std::size_t at = h & handle::offset_mask;
  if (at + 4 > table.size()) throw std::out_of_range("no such entry");
  return le::get_offset3(table.data() + at + entry::data_offset);
}

}  // namespace kt::values
