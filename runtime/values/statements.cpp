/*
 * Each statement turns its handles into descriptors and passes values between them through
 * convert, so the code here seldom deals with the storage behind a handle. Results go to a
 * destination descriptor, to the comparison result kept in Values, or onto one of its stacks.
 * Arithmetic meets in one template that picks the working type from the destination's class.
 * Decoding order matters where operands name stack tops, and INCREMENT shares state with the
 * screen counter, which may take over the whole statement.
 */
#include "runtime/values/statements.h"

#include <algorithm>

#include "runtime/core/error_table.h"
#include "runtime/core/little_endian.h"
#include "runtime/values/compare.h"
#include "runtime/values/convert.h"
#include "runtime/values/values.h"

namespace kt::values {

namespace {
constexpr int subscript_out_of_range = 21;  // "SUBSCRIPT OUT OF RANGE"
}  // namespace

void assign(Values& v, Handle source, Handle destination) {
  Descriptor s = v.decode(source, Access::read);
  Descriptor d = v.decode(destination, Access::write);
  convert(v, s, d);
}

void assign_immediate(Values& v, std::int16_t value, Handle destination) {
  Descriptor s = short_literal(value);
  Descriptor d = v.decode(destination, Access::write);
  convert(v, s, d);
}

namespace {

// Working values of an arithmetic statement, as short_literal, long_value
// and real_value make them but without clearing the unused inline bytes.
Descriptor working_short(std::int16_t x) {
  Descriptor d(Descriptor::no_value);
  d.cls = cls::short_value, d.length = 2;
  le::put16(d.value.data(), static_cast<std::uint16_t>(x));
  return d;
}

Descriptor working_long(std::int32_t x) {
  Descriptor d(Descriptor::no_value);
  d.cls = cls::long_value, d.length = 4;
  le::put32(d.value.data(), static_cast<std::uint32_t>(x));
  return d;
}

Descriptor working_real(double x) {
  Descriptor d(Descriptor::no_value);
  d.cls = cls::real_value, d.length = 8;
  le::put_real(d.value.data(), x);
  return d;
}

}  // namespace

void increment(Values& v, Handle destination) {
  // A count on the open screen is formatted when the display is next read
  // or drawn, not at every INCREMENT.
  if (v.screen_counter().increment(destination)) return;
  // This one descriptor serves as both operand and target: add_to reads the current value through
  // it and then writes the sum back.
  Descriptor d = v.decode(destination, Access::write);
  Descriptor one = working_short(1);
  add_to(v, one, d);
  // This must come after add_to, because follow reads the new value back from the field and
  // compares it with the text shown. If the field now shows 41, the counter's limit becomes 100,
  // so counts up to 99 can skip this path and the step to 100 returns to it.
  v.screen_counter().follow(destination, d);
}

namespace {

// The destination's current value and the amount, both as class `c`, then
// the combined value assigned back.
template <class Op>
void combine(Values& v, Descriptor& amount, Descriptor& destination, Op op) {
  // The destination's class alone picks the arithmetic. The amount is converted to that class
  // before the operation, so a REAL amount meets a LONG destination as a LONG, not the other way
  // round.
  if (cls::is_long(destination.cls)) {
    Descriptor cur = working_long(0), amt = working_long(0);
    convert(v, destination, cur);
    convert(v, amount, amt);
    // The operation runs in 64 bits, where two 32-bit operands cannot overflow, and the cast then
    // keeps the low 32 bits: 2147483647 + 1 becomes -2147483648.
    const auto sum = static_cast<std::uint32_t>(op(std::int64_t{long_in(cur)}, std::int64_t{long_in(amt)}));
    Descriptor r = working_long(static_cast<std::int32_t>(sum));
    convert(v, r, destination);
  } else if (destination.cls >= cls::short_value && destination.cls <= cls::byte_var) {
    Descriptor cur = working_short(0), amt = working_short(0);
    convert(v, destination, cur);
    convert(v, amount, amt);
    // Wraps in the same way at 16 bits, so 32767 + 1 becomes -32768. For a BYTE destination the
    // sum is still a SHORT here, and the closing convert has to fit it into the byte.
    const auto sum = static_cast<std::uint16_t>(op(std::int64_t{short_in(cur)}, std::int64_t{short_in(amt)}));
    Descriptor r = working_short(static_cast<std::int16_t>(sum));
    convert(v, r, destination);
  } else {
    Descriptor cur = working_real(0), amt = working_real(0);
    convert(v, destination, cur);
    convert(v, amount, amt);
    Descriptor r = working_real(op(real_in(cur), real_in(amt)));
    convert(v, r, destination);
  }
}

}  // namespace

// The lambda's parameters are generic because combine calls it with 64-bit integers or with
// doubles.
void add_to(Values& v, Descriptor& amount, Descriptor& destination) {
  combine(v, amount, destination, [](auto a, auto b) { return a + b; });
}

void subtract_from(Values& v, Descriptor& amount, Descriptor& destination) {
  combine(v, amount, destination, [](auto a, auto b) { return a - b; });
}

void compare(Values& v, Descriptor& left, Descriptor& right) { v.set_comparison(compare_values(v, left, right)); }

void compare(Values& v, Handle left, Handle right) {
  Descriptor l = v.decode(left, Access::read);
  Descriptor r = v.decode(right, Access::read);
  compare(v, l, r);
}

void compare_immediate(Values& v, Handle left, std::int16_t value) {
  Descriptor l = v.decode(left, Access::read);
  Descriptor r = short_literal(value);
  compare(v, l, r);
}

void test(Values& v, Handle operand) {
  Descriptor s = v.decode(operand, Access::read);
  v.set_comparison(test_value(v, s));
  // Derived from the comparison just stored, so a negative operand counts as true as well as a
  // positive one.
  v.push_truth(v.comparison() != 0 ? 1 : 0);
}

void subscript(Values& v, Handle array, std::span<const Handle> subscripts) {
  Descriptor a = v.decode(array, Access::read);
  if (a.type_code < code::first_array || a.type_code > code::last_array) v.core().halt("", err::not_an_array);
  Module& m = v.module(a.module);
  const std::uint8_t* e = m.table.data() + a.entry;
  // The array's entry holds only an offset; the dimension record itself lies in the module's data,
  // so both the offset and the record's full extent are checked before the pairs are read.
  const std::uint32_t dims_at = le::get_offset3(e + entry::array_dims);
  if (dims_at >= m.data.size()) v.core().halt("", err::invalid_handle);
  const std::size_t n = m.data[dims_at];
  // The number of subscripts must match the record's count exactly. With two dimensions the record
  // takes 1 + 2 * 4 = 9 bytes, all of which must lie inside the data.
  if (subscripts.size() != n || dims_at + dims::first + n * dims::pair_size > m.data.size())
    v.core().halt("", subscript_out_of_range);
  std::size_t offset = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint8_t* pair = m.data.data() + dims_at + dims::first + k * dims::pair_size;
    Descriptor s = v.decode(subscripts[k], Access::read);
    Descriptor sub = long_value(0);
    convert(v, s, sub);
    const std::int32_t i = long_in(sub);
    if (i < 1 || i > le::get16(pair + dims::bound)) v.core().halt("", subscript_out_of_range);
    // Subscripts count from 1 and strides are in bytes. With strides 8 and 2, subscripts (2, 3)
    // give 1 * 8 + 2 * 2 = 12.
    offset += static_cast<std::size_t>(i - 1) * le::get16(pair + dims::stride);
  }
  std::uint8_t* element = a.addr + offset;
  // Subscripts within their bounds do not prove that the strides stay inside the module, so the
  // whole element is checked against the data block.
  if (element < m.data.data() || element + a.length > m.data.data() + m.data.size())
    v.core().halt("", subscript_out_of_range);
  ArgumentRecord rec;
  // The record keeps the array's own entry, while its value reference points at the single
  // element, as an offset from the start of the module's data.
  rec.entry = a.entry;
  rec.module = a.module;
  rec.value = ValueRef{data_space(a.module), static_cast<std::uint32_t>(element - m.data.data())};
  v.push_argument(rec);
}

void upper_text(Values& v, Handle operand, std::optional<int> length) {
  Descriptor s = v.decode(operand, Access::read);
  TextBuf buf;
  TextView t = text_of(v, s, buf);
  // A text may be longer than 255 characters, but the output array holds no more than that.
  t.size = std::min<std::size_t>(t.size, 255);
  // A requested length is clamped to 0 to 255, so a negative one gives an empty string. For "ab",
  // length 4 gives "AB" and two blanks, and length 1 gives "A".
  const std::size_t n = length ? static_cast<std::size_t>(std::clamp(*length, 0, 255)) : t.size;
  std::array<std::uint8_t, 255> out{};
  for (std::size_t k = 0; k < n; ++k) out[k] = k < t.size ? v.core().national().to_upper(t[k]) : std::uint8_t{' '};
  v.push_string(out.data(), n);
}

void text_length(Values& v, Handle operand) {
  Descriptor s = v.decode(operand, Access::read);
  TextBuf buf;
  const TextView t = text_of(v, s, buf);
  v.push_long(static_cast<std::int32_t>(s.cls == cls::string_var ? s.length : std::min<std::size_t>(t.size, 255)));
}

void trimmed_length(Values& v, Handle operand) {
  Descriptor s = v.decode(operand, Access::read);
  TextBuf buf;
  const TextView t = text_of(v, s, buf);
  // The text of a STRING variable is not cut at 255 here, so trailing blanks are trimmed from its
  // real end. A text of blanks only gives 0.
  std::size_t n = s.cls == cls::string_var ? t.size : std::min<std::size_t>(t.size, 255);
  while (n > 0 && t[n - 1] == ' ') --n;
  v.push_long(static_cast<std::int32_t>(n));
}

void assign_from_long_top(Values& v, Handle destination) { assign(v, handle::long_top, destination); }
void assign_from_string_top(Values& v, Handle destination) { assign(v, handle::string_top, destination); }
void assign_from_argument(Values& v, Handle destination) { assign(v, handle::argument_top, destination); }
void assign_to_long_top(Values& v, Handle source) { assign(v, source, handle::long_top); }

void assign_into_kept_argument(Values& v, Handle source) {
  Descriptor s = v.decode(source, Access::read);
  // Set between the two decodes: the source may itself be the top argument and must be taken
  // first, so that the write then finds the record beneath it and leaves that in place.
  v.set_keep_on_top(true);
  Descriptor d = v.decode(handle::argument_top, Access::write);
  convert(v, s, d);
}

void assign_argument_into_kept_argument(Values& v) { assign_into_kept_argument(v, handle::argument_top); }

void increment_long_top(Values& v) {
  LongElem& top = v.longs().top();
  // Adds directly in the element's bytes, with no decoding or conversion. The unsigned sum wraps,
  // so 2147483647 becomes -2147483648.
  le::put32(top.data(), le::get32(top.data()) + 1u);
}

void subtract_from_long_top(Values& v, std::int16_t amount) {
  Descriptor a = short_literal(amount);
  Descriptor d = v.decode(handle::long_top, Access::write);
  subtract_from(v, a, d);
}

}  // namespace kt::values
