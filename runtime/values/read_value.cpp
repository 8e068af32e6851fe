// The source side of the conversion matrix.
#include <algorithm>

#include "runtime/core/little_endian.h"
#include "runtime/values/convert.h"
#include "runtime/values/decimal.h"
#include "runtime/values/number_text.h"
#include "runtime/values/picture.h"
#include "runtime/values/values.h"

namespace kt::values {

// The literal makers store the value inline and leave addr null, so such descriptors must be read
// through `value`, as numeric_bytes does for their classes.
Descriptor short_literal(std::int16_t value) {
  Descriptor d;
  d.cls = cls::short_value, d.length = 2;
  le::put16(d.value.data(), static_cast<std::uint16_t>(value));
  return d;
}

Descriptor long_value(std::int32_t value) {
  Descriptor d;
  d.cls = cls::long_value, d.length = 4;
  le::put32(d.value.data(), static_cast<std::uint32_t>(value));
  return d;
}

Descriptor real_value(double value) {
  Descriptor d;
  d.cls = cls::real_value, d.length = 8;
  le::put_real(d.value.data(), value);
  return d;
}

Descriptor string_value(TextView text) {
  Descriptor d;
  d.cls = cls::string_value;
  // Longer text is cut, not refused: of 300 characters the first 255 are kept.
  d.length = static_cast<std::uint16_t>(std::min<std::size_t>(text.size, 255));
  std::copy_n(text.data, d.length, d.value.begin());
  return d;
}

// These four readers do not check the class: the descriptor must already hold a value of the
// matching type inline, not by address.
std::int32_t long_in(const Descriptor& d) { return le::get_i32(d.value.data()); }
std::int16_t short_in(const Descriptor& d) { return le::get_i16(d.value.data()); }
double real_in(const Descriptor& d) { return le::get_real(d.value.data()); }
// The view points into d itself and must not outlive it.
TextView text_in(const Descriptor& d) { return TextView{d.value.data(), d.length}; }

namespace {

// The bytes of a numeric value: inline or at the address.
const std::uint8_t* numeric_bytes(const Descriptor& s) {
  // Stack classes must not get here, as they would fall to the address case; integer_of and
  // real_of pop them first.
  switch (s.cls) {
    case cls::decimal_value:
    case cls::real_value:
    case cls::long_value:
    case cls::short_value:
    case cls::byte_value: return s.value.data();
    default: return s.addr;
  }
}

std::int32_t integer_of(Values& v, Descriptor& s) {
  // Reading a stack class removes the element, so a conversion may read its source only once.
  if (cls::is_long(s.cls)) return s.cls == cls::long_stack ? v.pop_long() : le::get_i32(numeric_bytes(s));
  if (cls::is_short(s.cls)) return le::get_i16(numeric_bytes(s));
  return numeric_bytes(s)[0];  // BYTE: zero-extended
}

bool is_integer_class(int c) { return cls::is_long(c) || cls::is_short(c) || cls::is_byte(c); }

}  // namespace

TextView displayed_text(Values& v, const Descriptor& s, TextBuf& buf) {
  buf.clear();
  ScreenFieldHost* host = v.screen_host();
  for (std::size_t k = 0; k < s.length; ++k) {
    std::uint8_t c = ' ';
    const int row = s.row - 1;
    const int col = s.col - 1 + static_cast<int>(k);
    // Yields s.length characters in every case. Cells beyond the right edge read as blanks instead
    // of wrapping to the next row, and so does a whole field that is off screen or has no host.
    if (s.on_screen && host && row >= 0 && row < platform::display_rows && col >= 0 && col < platform::display_cols)
      c = host->display().at(row, col).ch;
    buf.push_back(c);
  }
  return buf.view();
}

TextView number_source_text(Values& v, Descriptor& s, TextBuf& buf) {
  switch (s.cls) {
    case cls::screen_picture: {
      // A field that is not the open screen's reads as 0.
      if (!s.on_screen || !s.picture) {
        buf.clear();
        return buf.view();
      }
      TextBuf shown;
      // The shown text needs its own buffer, because deformat_picture clears its output before it
      // reads its input.
      deformat_picture(PictureView(s.picture), displayed_text(v, s, shown), buf);
      return buf.view();
    }
    case cls::picture_string:
      if (!s.picture) return TextView{s.addr, s.length};
      deformat_picture(PictureView(s.picture), TextView{s.addr, s.length}, buf);
      return buf.view();
    default: return text_of(v, s, buf);
  }
}

// Text classes are what remains after the numeric cases. They go to number_source_text, which
// strips picture formatting, so "1,234" in a picture string is read by its digit positions and
// gives 1234.
double real_of(Values& v, Descriptor& s) {
  switch (s.cls) {
    case cls::decimal_value:
    case cls::decimal_var: return decimal_to_real(numeric_bytes(s), s.i, s.d);
    case cls::real_stack: return v.pop_real();
    case cls::real_value:
    case cls::real_var: return le::get_real(numeric_bytes(s));
    default: break;
  }
  if (is_integer_class(s.cls)) return static_cast<double>(integer_of(v, s));
  TextBuf buf;
  return parse_real(number_source_text(v, s, buf));
}

std::int32_t long_of(Values& v, Descriptor& s) {
  // The comparison relies on the class numbering, with the DECIMAL and REAL classes at or below
  // real_var.
  if (s.cls <= cls::real_var) return rule31(real_of(v, s));
  if (is_integer_class(s.cls)) return integer_of(v, s);
  TextBuf buf;
  // Text is not read through a double, so large values differ by source: the string "3000000000"
  // wraps to -1294967296, while the REAL 3000000000 gives 852516352 by rule31.
  return parse_integer(number_source_text(v, s, buf));
}

std::int16_t short_of(Values& v, Descriptor& s) {
  if (s.cls <= cls::real_var) return rule15(real_of(v, s));
  if (cls::is_short(s.cls) || cls::is_byte(s.cls)) return static_cast<std::int16_t>(integer_of(v, s));
  if (cls::is_long(s.cls)) return rule15(integer_of(v, s));
  TextBuf buf;
  // Text becomes a LONG first and is then narrowed like one, so "40000" and the LONG 40000 both
  // give 7232.
  return rule15(parse_integer(number_source_text(v, s, buf)));
}

std::uint8_t byte_of(Values& v, Descriptor& s) {
  // Takes the low byte of the truncated value: 300.7 gives 44 and -1.0 gives 255.
  if (s.cls <= cls::real_var) return low8(truncate64(real_of(v, s)));
  if (is_integer_class(s.cls)) return low8(integer_of(v, s));
  TextBuf buf;
  return low8(parse_integer(number_source_text(v, s, buf)));
}

// The view may point into buf, into the descriptor or straight into a variable's memory, so all of
// these must stay unchanged while it is in use, and buf may be left untouched.
TextView text_of(Values& v, Descriptor& s, TextBuf& buf) {
  switch (s.cls) {
    case cls::string_value: return TextView{s.value.data(), s.length};
    case cls::string_stack: {
      const StringElem e = v.pop_string();
      // Byte 0 of the element is its length, the text follows. It goes through buf because e ends
      // with this block.
      buf.assign(TextView{e.data() + 1, e[0]});
      return buf.view();
    }
    case cls::string_var:
    case cls::picture_string: return TextView{s.addr, s.length};
    case cls::screen_field:
    case cls::screen_picture: return displayed_text(v, s, buf);
    default: break;
  }
  // Only numeric classes are left here, so real_of does not turn back to the text routines and the
  // mutual calls end.
  if (cls::is_byte(s.cls) || cls::is_short(s.cls) || cls::is_long(s.cls))
    integer_text(integer_of(v, s), buf);
  else
    real_text(real_of(v, s), buf);
  return buf.view();
}

}  // namespace kt::values
