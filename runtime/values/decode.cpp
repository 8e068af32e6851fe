// Decoding a handle into a value descriptor.
#include <algorithm>
#include <array>

#include "runtime/core/error_table.h"
#include "runtime/values/attributes.h"
#include "runtime/core/little_endian.h"
#include "runtime/values/decimal.h"
#include "runtime/values/picture.h"
#include "runtime/values/values.h"

namespace kt::values {

namespace {

constexpr bool holds_data_offset(std::uint8_t c) {
  return (c >= code::group && c <= code::last_array) || c == code::memo_field || c == code::file_text ||
         (c >= code::report_text && c <= code::report_picture);
}

constexpr bool is_screen_field(std::uint8_t c) {
  return c == code::screen_field_other || c == code::screen_field || c == code::screen_picture_field ||
         c == code::multi_row_field || c == code::screen_picture_field2;
}

// Where the kind's own bytes of a variable or array entry start.
constexpr std::size_t kind_bytes_at(std::uint8_t c) {
  return c >= code::first_array && c <= code::last_array ? entry::array_kind_bytes : entry::kind_bytes;
}

// The bytes of an entry that decoding reads, by type code.
constexpr std::size_t entry_bytes(std::uint8_t c) {
  constexpr std::size_t value_at = entry::constant_value;
  switch (c) {
    case code::screen_field_other: return entry::other_field_length + 1;
    case code::screen_field: return entry::field_length + 1;
    case code::screen_picture_field: return entry::field_picture + 2;
    case code::multi_row_field: return entry::multi_row_count + 1;
    case code::screen_picture_field2: return entry::field2_picture + 2;
    case code::byte_constant: return value_at + 1;
    case code::short_constant: return value_at + 2;
    case code::long_constant: return value_at + 4;
    case code::real_constant:
    case code::decimal_constant: return value_at + 8;
    case code::string_constant: return entry::string_const_length + 1;
    case code::picture_constant: return value_at + 1;
    case code::parameter_slot: return entry::param_slot_size;
    case code::report_text: return entry::report_text_length + 2;
    case code::report_picture: return entry::report_picture + 2;
    case code::report_string: return entry::report_string_length + 1;
    default: break;
  }
  switch (c >= code::first_array && c <= code::last_array ? c - 8 : c) {
    case code::group:
    case code::decimal_var:
    case code::picture_var: return kind_bytes_at(c) + 2;
    case code::string_var: return kind_bytes_at(c) + 1;
    default: break;
  }
  if (c >= code::first_array && c <= code::last_array) return entry::array_kind_bytes;
  if (c == code::memo_field) return entry::memo_length + 2;
  if (c == code::file_text) return entry::file_text_length + 1;
  if (holds_data_offset(c)) return 4;
  return 1;
}

// What decoding needs to know of a type code, looked up once per entry.
struct Shape {
  std::uint8_t bytes = 1;  // the entry bytes decoding reads
  bool data = false;       // the entry holds a data offset
  bool screen = false;     // a screen field
};

constexpr std::array<Shape, 256> make_shapes() {
  std::array<Shape, 256> t{};
  for (std::size_t c = 0; c < t.size(); ++c) {
    const auto code = static_cast<std::uint8_t>(c);
    t[c] = Shape{static_cast<std::uint8_t>(entry_bytes(code)), holds_data_offset(code), is_screen_field(code)};
  }
  return t;
}

constexpr std::array<Shape, 256> shapes = make_shapes();

}  // namespace

const std::uint8_t* Values::entry_at(ModuleId m, std::uint16_t offset, std::size_t bytes) {
  const auto& table = module(m).table;
  if (static_cast<std::size_t>(offset) + bytes > table.size()) fail(err::invalid_handle);
  return table.data() + offset;
}

std::uint8_t* Values::argument_record_at(ModuleId m, const std::uint8_t* slot) {
  const std::uint32_t at = le::get_offset3(slot + entry::param_record);
  auto& data = module(m).data;
  if (static_cast<std::size_t>(at) + ArgumentRecord::bytes > data.size()) fail(err::invalid_handle);
  return data.data() + at;
}

const std::uint8_t* Values::picture_of(Handle h) {
  if (h == handle::invalid) return nullptr;
  const ModuleId m = module_of(h);
  const auto offset = static_cast<std::uint16_t>(h & handle::offset_mask);
  const auto& table = module(m).table;
  if (static_cast<std::size_t>(offset) + 2 > table.size() || table[offset] != code::picture_constant) return nullptr;
  const std::uint8_t* coded = table.data() + offset + entry::constant_value;
  if (static_cast<std::size_t>(offset) + 1 + picture::coded_size(coded[picture::width]) > table.size()) return nullptr;
  return coded;
}

// The public decoders build the descriptor in the caller's storage: the
// helpers below fill one descriptor in place rather than return copies.
Descriptor Values::decode(Handle h, Access access) {
  Descriptor d(Descriptor::no_value);
  decode_into(d, h, access);
  return d;
}

Descriptor Values::decode_entry(ModuleId m, std::uint16_t offset, Access access, std::uint8_t* element) {
  Descriptor d(Descriptor::no_value);
  decode_entry_into(d, m, offset, access, element);
  return d;
}

void Values::decode_into(Descriptor& d, Handle h, Access access) {
  switch (h) {
    case handle::invalid:
    case handle::invalid_low: fail(err::invalid_handle);
    case handle::long_top:
      d.cls = cls::long_stack, d.entry = -2, d.length = 4;
      return;
    case handle::real_top:
      d.cls = cls::real_stack, d.entry = -3, d.length = 8;
      return;
    case handle::string_top:
      d.cls = cls::string_stack, d.entry = -4;
      return;
    case handle::argument_top: return decode_argument_into(d, take_argument(), access);
    default: break;
  }
  decode_entry_into(d, module_of(h), static_cast<std::uint16_t>(h & handle::offset_mask), access, nullptr);
}

void Values::decode_argument_into(Descriptor& d, const ArgumentRecord& rec, Access access) {
  d.entry = rec.entry;
  if (rec.entry >= -4 && rec.entry <= -2) {
    std::uint8_t* p = address(rec.value);
    if (!p) fail(err::invalid_handle);
    switch (rec.entry) {
      case -2: d.cls = cls::long_var, d.length = 4, d.addr = p; break;  // a LONG passed by value
      case -3: d.cls = cls::real_var, d.length = 8, d.addr = p; break;  // a REAL passed by value
      default: d.cls = cls::string_var, d.length = p[0], d.addr = p + 1; break;  // length byte, characters
    }
    return;
  }
  if (!rec.passed() || rec.entry < 0 || rec.module >= modules_.size()) fail(err::invalid_handle);
  // The entry belongs to the caller: its table and data area are current
  // while it is decoded.
  push_saved_tables(current_);
  current_ = rec.module;
  std::uint8_t* element = address(rec.value);
  d = Descriptor(Descriptor::no_value);
  decode_entry_into(d, rec.module, static_cast<std::uint16_t>(rec.entry), access, element);
  current_ = pop_saved_tables();
}

void Values::decode_entry_into(Descriptor& d, ModuleId m, std::uint16_t offset, Access access,
                               std::uint8_t* element) {
  Module& mod = module(m);
  const std::size_t table_size = mod.table.size();
  if (offset >= table_size) fail(err::invalid_handle);
  const std::uint8_t* e = mod.table.data() + offset;
  const std::uint8_t c = e[0];
  const Shape shape = shapes[c];
  if (offset + std::size_t{shape.bytes} > table_size) fail(err::invalid_handle);

  if (c == code::parameter_slot) {
    const ArgumentRecord rec = ArgumentRecord::decode(argument_record_at(m, e));
    if (!rec.passed()) fail(err::external_param_not_passed);
    return decode_argument_into(d, rec, access);
  }

  d.type_code = c;
  d.entry = offset;
  d.module = m;
  std::uint8_t* addr = nullptr;
  if (shape.data) {
    addr = element ? element : mod.data.data() + le::get_offset3(e + entry::data_offset);
  } else if (c == code::string_constant) {
    addr = const_cast<std::uint8_t*>(e + entry::string_const_text);
  } else if (c >= code::byte_constant && c <= code::picture_constant) {
    addr = const_cast<std::uint8_t*>(e + entry::constant_value);
  }

  const Attribute& a = attribute(c);
  if (access == Access::read && !a.readable()) fail(err::internal_unreadable);
  if (access == Access::write && !a.writable()) fail(err::internal_unwritable);
  d.addr = addr;

  // A picture-bearing entry whose picture is a string picture is a plain
  // string (or plain screen field).
  auto take_picture = [&](Handle ph, std::uint8_t with, std::uint8_t plain) {
    const std::uint8_t* p = picture_of(ph);
    if (!p) fail(err::invalid_handle);
    const PictureView pv(p);
    d.length = static_cast<std::uint16_t>(pv.width());
    if (pv.is_string()) {
      d.cls = plain;
    } else {
      d.cls = with;
      d.picture = p;
    }
  };

  if (shape.screen) {
    fill_screen_field(d, m, offset, e);
    if (c == code::screen_picture_field) take_picture(le::get16(e + entry::field_picture), cls::screen_picture, cls::screen_field);
    if (c == code::screen_picture_field2) take_picture(le::get16(e + entry::field2_picture), cls::screen_picture, cls::screen_field);
    return;
  }

  const bool array = c >= code::first_array && c <= code::last_array;
  const std::uint8_t base = array ? static_cast<std::uint8_t>(c - 8) : c;
  const std::uint8_t* kb = e + (array ? entry::array_kind_bytes : entry::kind_bytes);
  switch (base) {
    case code::byte_constant: d.cls = cls::byte_var, d.length = 1; break;
    case code::short_constant: d.cls = cls::short_var, d.length = 2; break;
    case code::long_constant: d.cls = cls::long_var, d.length = 4; break;
    case code::real_constant:
    case code::decimal_constant: d.cls = cls::real_var, d.length = 8; break;
    case code::string_constant:
      d.cls = cls::string_var, d.length = e[entry::string_const_length];
      entry_at(m, offset, entry::string_const_text + d.length);
      break;
    case code::picture_constant:
      d.cls = cls::picture_string;
      d.picture = addr;
      d.length = addr[picture::width];
      entry_at(m, offset, 1 + picture::coded_size(d.length));
      if (PictureView(addr).is_string()) d.cls = cls::string_var, d.picture = nullptr;
      break;
    case code::group: d.cls = cls::string_var, d.length = le::get16(kb); break;
    case code::byte_var: d.cls = cls::byte_var, d.length = 1; break;
    case code::short_var: d.cls = cls::short_var, d.length = 2; break;
    case code::long_var: d.cls = cls::long_var, d.length = 4; break;
    case code::real_var: d.cls = cls::real_var, d.length = 8; break;
    case code::decimal_var:
      d.cls = cls::decimal_var, d.i = kb[0], d.d = kb[1];
      d.length = static_cast<std::uint16_t>(decimal_bytes(d.i, d.d));
      break;
    case code::string_var: d.cls = cls::string_var, d.length = kb[0]; break;
    case code::picture_var: take_picture(le::get16(kb), cls::picture_string, cls::string_var); break;
    case code::memo_field: d.cls = cls::string_var, d.length = le::get16(e + entry::memo_length); break;
    case code::file_text: d.cls = cls::string_var, d.length = e[entry::file_text_length]; break;
    case code::report_text: d.cls = cls::string_var, d.length = le::get16(e + entry::report_text_length); break;
    case code::report_byte: d.cls = cls::byte_var, d.length = 1; break;
    case code::report_string: d.cls = cls::string_var, d.length = e[entry::report_string_length]; break;
    case code::report_picture:
      take_picture(le::get16(e + entry::report_picture), cls::picture_string, cls::string_var);
      break;
    default: fail(err::internal_unreadable);  // not an operand
  }
  if (shape.data && !element) {
    // The value lies wholly in the data area.
    const std::uint8_t* data = mod.data.data();
    if (addr < data || addr + d.length > data + mod.data.size()) fail(err::invalid_handle);
  }
}

void Values::fill_screen_field(Descriptor& d, ModuleId m, std::uint16_t offset, const std::uint8_t* e) {
  d.cls = cls::screen_field;
  d.attr = e[entry::field_colour];
  if (e[0] == code::screen_field_other) {
    d.length = e[entry::other_field_length];
  } else if (e[0] == code::screen_field || e[0] == code::multi_row_field) {
    d.length = e[entry::field_length];
  }
  if (!screen_host_) return;
  const auto place = screen_host_->place_field(FieldRef{m, offset, e});
  if (!place) return;
  d.on_screen = true;
  d.row = static_cast<std::uint8_t>(std::clamp(place->row, 0, 255));
  d.col = static_cast<std::uint8_t>(std::clamp(place->col, 0, 255));
  d.attr = place->attr;
  d.rows = static_cast<std::uint8_t>(std::clamp(place->rows, 1, 255));
}

}  // namespace kt::values
