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

// How decoding finds an entry's class and length.
enum class Length : std::uint8_t {
  none,            // not an operand
  fixed,           // `at` is the length
  byte_at,         // a length byte at `at`
  word_at,         // a 16-bit length at `at`
  text_at,         // a length byte at `at`, the text following it in the entry
  picture_at,      // a 16-bit picture handle at `at`: the picture's width
  inline_picture,  // the coded picture follows the type code
  decimal_at,      // the digits before and after the point at `at` and `at + 1`
};

// What decoding needs to know of a type code, looked up once per entry.
struct Shape {
  std::uint8_t bytes = 1;  // the entry bytes decoding reads
  bool data = false;       // the entry holds a data offset
  bool screen = false;     // a screen field: placed on the open screen
  std::uint8_t value = 0;  // a constant: where its value lies in the entry
  Length length = Length::none;
  std::uint8_t at = 0;     // see Length
  std::uint8_t cls = 0;    // the value class (with a picture: a numeric one)
  std::uint8_t plain = 0;  // with a picture: the class when it is a string picture
};

constexpr std::size_t width_of(Length l) {
  switch (l) {
    case Length::byte_at:
    case Length::text_at: return 1;
    case Length::word_at:
    case Length::picture_at:
    case Length::decimal_at: return 2;
    default: return 0;
  }
}

constexpr Shape rule(Length l, std::size_t at, std::uint8_t c, std::uint8_t plain = 0) {
  Shape s;
  s.length = l;
  s.at = static_cast<std::uint8_t>(at);
  s.cls = c;
  s.plain = plain;
  s.bytes = static_cast<std::uint8_t>(at + width_of(l));
  return s;
}
constexpr Shape fixed(std::uint8_t c, std::size_t length) {
  Shape s = rule(Length::fixed, length, c);
  s.bytes = 1;
  return s;
}
constexpr Shape picture_at(std::size_t at, std::uint8_t with, std::uint8_t plain) {
  return rule(Length::picture_at, at, with, plain);
}
// A value in the data area, its 3-byte offset after the type code.
constexpr Shape in_data(Shape s) {
  s.data = true;
  s.bytes = std::max(s.bytes, static_cast<std::uint8_t>(entry::data_offset + 3));
  return s;
}
// An array of the kind of `s`: the kind's own bytes come after the offset of
// its dimension record.
constexpr Shape array_of(Shape s) {
  constexpr std::size_t shift = entry::array_kind_bytes - entry::kind_bytes;
  if (s.length == Length::fixed) {
    s.bytes = entry::array_kind_bytes;
  } else {
    s.at = static_cast<std::uint8_t>(s.at + shift);
    s.bytes = static_cast<std::uint8_t>(s.bytes + shift);
  }
  return s;
}
// A constant whose value (of `length` bytes) follows the type code.
constexpr Shape constant(std::uint8_t c, std::size_t length) {
  Shape s = fixed(c, length);
  s.value = entry::constant_value;
  s.bytes = static_cast<std::uint8_t>(entry::constant_value + length);
  return s;
}
constexpr Shape screen_field(Shape s, std::size_t bytes) {
  s.screen = true;
  s.bytes = static_cast<std::uint8_t>(bytes);
  return s;
}

constexpr std::array<Shape, 256> make_shapes() {
  namespace e = entry;
  std::array<Shape, 256> t{};
  t[code::screen_field_other] =
      screen_field(rule(Length::byte_at, e::other_field_length, cls::screen_field), e::other_field_length + 1);
  t[code::screen_field] = screen_field(rule(Length::byte_at, e::field_length, cls::screen_field), e::field_length + 1);
  t[code::screen_picture_field] =
      screen_field(picture_at(e::field_picture, cls::screen_picture, cls::screen_field), e::field_picture + 2);
  t[code::multi_row_field] =
      screen_field(rule(Length::byte_at, e::field_length, cls::screen_field), e::multi_row_count + 1);
  t[code::screen_picture_field2] =
      screen_field(picture_at(e::field2_picture, cls::screen_picture, cls::screen_field), e::field2_picture + 2);

  t[code::byte_constant] = constant(cls::byte_var, 1);
  t[code::short_constant] = constant(cls::short_var, 2);
  t[code::long_constant] = constant(cls::long_var, 4);
  t[code::real_constant] = constant(cls::real_var, 8);
  t[code::decimal_constant] = constant(cls::real_var, 8);
  t[code::string_constant] = rule(Length::text_at, e::string_const_length, cls::string_var);
  t[code::string_constant].value = e::string_const_text;
  t[code::picture_constant] = rule(Length::inline_picture, e::constant_value, cls::picture_string, cls::string_var);
  t[code::picture_constant].value = e::constant_value;
  t[code::picture_constant].bytes = e::constant_value + 1;
  t[code::parameter_slot].bytes = e::param_slot_size;  // decoded as the argument it names

  t[code::group] = in_data(rule(Length::word_at, e::kind_bytes, cls::string_var));
  t[code::byte_var] = in_data(fixed(cls::byte_var, 1));
  t[code::short_var] = in_data(fixed(cls::short_var, 2));
  t[code::long_var] = in_data(fixed(cls::long_var, 4));
  t[code::real_var] = in_data(fixed(cls::real_var, 8));
  t[code::decimal_var] = in_data(rule(Length::decimal_at, e::kind_bytes, cls::decimal_var));
  t[code::string_var] = in_data(rule(Length::byte_at, e::kind_bytes, cls::string_var));
  t[code::picture_var] = in_data(picture_at(e::kind_bytes, cls::picture_string, cls::string_var));
  for (std::size_t c = code::first_array; c <= code::last_array; ++c)
    t[c] = array_of(t[c - (code::first_array - code::group)]);

  t[code::memo_field] = in_data(rule(Length::word_at, e::memo_length, cls::string_var));
  t[code::file_text] = in_data(rule(Length::byte_at, e::file_text_length, cls::string_var));
  t[code::report_text] = in_data(rule(Length::word_at, e::report_text_length, cls::string_var));
  t[code::report_byte] = in_data(fixed(cls::byte_var, 1));
  t[code::report_string] = in_data(rule(Length::byte_at, e::report_string_length, cls::string_var));
  t[code::report_picture] = in_data(picture_at(e::report_picture, cls::picture_string, cls::string_var));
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
  } else if (shape.value != 0) {
    addr = const_cast<std::uint8_t*>(e + shape.value);
  }

  const Attribute& a = attribute(c);
  if (access == Access::read && !a.readable()) fail(err::internal_unreadable);
  if (access == Access::write && !a.writable()) fail(err::internal_unwritable);
  d.addr = addr;

  // A picture-bearing entry whose picture is a string picture is a plain
  // string (or plain screen field).
  auto take_picture = [&](const std::uint8_t* p) {
    const PictureView pv(p);
    d.length = static_cast<std::uint16_t>(pv.width());
    if (pv.is_string()) {
      d.cls = shape.plain;
    } else {
      d.cls = shape.cls;
      d.picture = p;
    }
  };

  if (shape.screen) fill_screen_field(d, m, offset, e);
  switch (shape.length) {
    case Length::fixed: d.cls = shape.cls, d.length = shape.at; break;
    case Length::byte_at: d.cls = shape.cls, d.length = e[shape.at]; break;
    case Length::word_at: d.cls = shape.cls, d.length = le::get16(e + shape.at); break;
    case Length::text_at:
      d.cls = shape.cls, d.length = e[shape.at];
      entry_at(m, offset, shape.value + d.length);
      break;
    case Length::picture_at: {
      const std::uint8_t* p = picture_of(le::get16(e + shape.at));
      if (!p) fail(err::invalid_handle);
      take_picture(p);
      break;
    }
    case Length::inline_picture:
      entry_at(m, offset, shape.value + picture::coded_size(addr[picture::width]));
      take_picture(addr);
      break;
    case Length::decimal_at:
      d.cls = shape.cls, d.i = e[shape.at], d.d = e[shape.at + 1];
      d.length = static_cast<std::uint16_t>(decimal_bytes(d.i, d.d));
      break;
    case Length::none: fail(err::internal_unreadable);  // not an operand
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
