// The destination side of the conversion matrix.
#include <algorithm>
#include <cstring>

#include "runtime/core/little_endian.h"
#include "runtime/values/convert.h"
#include "runtime/values/decimal.h"
#include "runtime/values/number_text.h"
#include "runtime/values/picture.h"
#include "runtime/values/values.h"

namespace kt::values {

namespace {

// The bytes a numeric destination is written to: inline or at the address.
std::uint8_t* target(Descriptor& d) {
  // The listed classes keep their value inside the descriptor; the others write through addr.
  // Stack classes have to be dealt with before this is called, as put_real and put_long do by
  // pushing.
  switch (d.cls) {
    case cls::decimal_value:
    case cls::real_value:
    case cls::long_value:
    case cls::short_value:
    case cls::byte_value: return d.value.data();
    default: return d.addr;
  }
}

}  // namespace

void put_decimal(Values&, Descriptor& d, const std::uint8_t* packed) {
  // The packed size follows from the digit counts i and d. A value held in the descriptor also
  // takes it as its length, while a variable keeps the length it has.
  const std::size_t n = decimal_bytes(d.i, d.d);
  if (d.cls == cls::decimal_value) d.length = static_cast<std::uint16_t>(n);
  std::memmove(target(d), packed, n);
}

void put_real(Values& v, Descriptor& d, double value) {
  if (d.cls == cls::real_stack) return v.push_real(value);
  le::put_real(target(d), value);
}

void put_long(Values& v, Descriptor& d, std::int32_t value) {
  if (d.cls == cls::long_stack) return v.push_long(value);
  le::put32(target(d), static_cast<std::uint32_t>(value));
}

void put_short(Values&, Descriptor& d, std::int16_t value) {
  le::put16(target(d), static_cast<std::uint16_t>(value));
}

void put_byte(Values&, Descriptor& d, std::uint8_t value) { target(d)[0] = value; }

void show_text(Values& v, const Descriptor& d, TextView text) {
  ScreenFieldHost* host = v.screen_host();
  // The zero-length check also protects the division and remainder by width below.
  if (!d.on_screen || !host || d.length == 0) return;
  platform::Display& display = host->display();
  const std::size_t n = std::min<std::size_t>(text.size, 255);
  const std::size_t width = d.length;
  // With a length of 10, 2 rows and 13 characters, k runs to 19: ten characters fill the first
  // row, three start the second and seven blanks end it.
  const std::size_t total = width * d.rows;
  // Row by row, one field length per row, padded with blanks.
  for (std::size_t k = 0; k < total; ++k) {
    const int row = d.row - 1 + static_cast<int>(k / width);
    const int col = d.col - 1 + static_cast<int>(k % width);
    // A cell outside the display is skipped and the loop goes on, because later cells can fall on
    // a visible row again.
    if (row < 0 || row >= platform::display_rows || col < 0 || col >= platform::display_cols) continue;
    display.put_char(row, col, k < n ? text[k] : std::uint8_t{' '}, d.attr);
  }
}

void put_text(Values& v, Descriptor& d, TextView text) {
  switch (d.cls) {
    case cls::string_value:
      // A string held in the descriptor takes the length of the text and gets no blanks, unlike
      // the variables below.
      d.length = static_cast<std::uint16_t>(std::min<std::size_t>(text.size, 255));
      std::memmove(d.value.data(), text.data, d.length);
      return;
    case cls::string_stack: return v.push_string(text.data, text.size);
    case cls::screen_field:
    case cls::screen_picture: return show_text(v, d, text);
    default: break;
  }
  // A string variable or picture string: cut or padded with blanks. The
  // source may overlap the destination (a GROUP over its own fields).
  const std::size_t n = std::min<std::size_t>(text.size, d.length);
  std::memmove(d.addr, text.data, n);
  // The blanks must come after the move: with overlapping storage, filling first could overwrite
  // source characters not yet copied.
  std::fill(d.addr + n, d.addr + d.length, std::uint8_t{' '});
}

void put_formatted(Values& v, Descriptor& d, TextView number_text) {
  // Without a picture the number's text is stored as it stands; with one it is parsed to a real
  // and laid out again to the picture's width.
  if (!d.picture) return put_text(v, d, number_text);
  const PictureView p(d.picture);
  TextBuf out;
  out.resize(p.width());
  format_picture(p, parse_real(number_text), out.data());
  if (d.cls == cls::screen_picture) return show_text(v, d, out.view());
  const std::size_t n = std::min<std::size_t>(out.size(), d.length);
  std::memcpy(d.addr, out.data(), n);
  std::fill(d.addr + n, d.addr + d.length, std::uint8_t{' '});
}

}  // namespace kt::values
