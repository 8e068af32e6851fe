// Every family of cells of the conversion matrix: each source kind into each
// destination kind, over inline values, stack tops and variables.
#include <charconv>

#include "fixture.h"
#include "runtime/core/little_endian.h"
#include "runtime/values/convert.h"
#include "runtime/values/decimal.h"
#include "runtime/values/number_text.h"
#include "runtime/values/picture.h"

namespace kt::values {
namespace {

// Holds one variable or field for each storage kind, so that a cell of the matrix is just a pair
// of class numbers. A cell passes through source(), destination(), convert() and observe() in that
// order. The variables are shared by all cells of a test, so each source case overwrites the full
// value it then decodes.
class MatrixTest : public testing::ValuesTest {
 protected:
  MatrixTest() {
    dec = p.variable(VarType::decimal(3, 2));
    real = p.variable(VarType::real());
    lng = p.variable(VarType::long_());
    shrt = p.variable(VarType::short_());
    byte = p.variable(VarType::byte());
    src_str = p.variable(VarType::string(8));
    dst_str = p.variable(VarType::string(5));
    pic = p.picture_constant(counter_picture(9));
    pic_var = p.variable(VarType::picture_string(pic, 9));
    src_field = p.screen_field({0x1F, 1, 1, 8});
    src_pic_field = p.screen_picture_field({0x1F, 2, 1, 0, pic});
    dst_field = p.screen_field({0x1F, 3, 1, 8});
    dst_pic_field = p.screen_picture_field({0x1F, 4, 1, 0, pic});
    // A field is placed only if its offset lies between these two, ends included, so a field added
    // to the fixture needs this range to cover it. With top 5 and left 10, src_field in row 1,
    // column 1 is placed at row 5, column 10.
    screen.open(proc_module, src_field, dst_pic_field, 5, 10);
  }

  // Turns the text of a cell into the double that the decimal and real sources store, using the
  // same parser that the string sources are tested against.
  static double number(const std::string& s) { return parse_real(view_of(s)); }

  // Puts text straight on the display where a field of the open screen lies. The display counts
  // from 0 and the placement from 1, hence 4 and 9 for a screen at 5 and 10: row 1 is display row
  // 4, row 2 is display row 5. Blanks fill the rest of the width, so nothing of an earlier cell
  // stays behind. A change of the position in the constructor must be made here and in shown()
  // too.
  void show(int row, const std::string& text, std::size_t width) {
    for (std::size_t k = 0; k < width; ++k)
      display().put_char(4 + row - 1, 9 + static_cast<int>(k), k < text.size() ? static_cast<std::uint8_t>(text[k]) : ' ', 7);
  }
  // Reads back the same cells that show() addresses, trailing blanks included, which is why
  // expected field texts are padded to the full width.
  std::string shown(int row, std::size_t width) {
    std::string s;
    for (std::size_t k = 0; k < width; ++k) s += static_cast<char>(display().at(4 + row - 1, 9 + static_cast<int>(k)).ch);
    return s;
  }
  // Cuts text longer than `width` and pads shorter text with blanks. There is no terminator or
  // length byte: a "41" in eight bytes is "41" and six blanks.
  static void write_padded(std::uint8_t* at, const std::string& text, std::size_t width) {
    for (std::size_t k = 0; k < width; ++k) at[k] = k < text.size() ? static_cast<std::uint8_t>(text[k]) : ' ';
  }

  // Stores the value in the storage of class `c` and returns its descriptor. Variables get their
  // bytes directly in the data area, past any conversion, and stack classes are pushed before the
  // top is decoded. An unlisted class falls through to an empty descriptor, which the class check
  // in the test then meets.
  Descriptor source(int c, const std::string& s) {
    Descriptor d;
    switch (c) {
      case cls::decimal_value:
        // The inline form carries its own digits: a sign nibble, three digits and two decimals are
        // six nibbles, so the length is 3.
        d.cls = cls::decimal_value, d.i = 3, d.d = 2, d.length = 3;
        pack_decimal(number(s), 3, 2, d.value.data());
        return d;
      case cls::decimal_var: pack_decimal(number(s), 3, 2, data_of(dec)); return v.decode(dec, Access::read);
      case cls::real_value: return real_value(number(s));
      case cls::real_stack: v.push_real(number(s)); return v.decode(handle::real_top, Access::read);
      case cls::real_var: le::put_real(data_of(real), number(s)); return v.decode(real, Access::read);
      case cls::long_value: return long_value(parse_integer(view_of(s)));
      case cls::long_stack: v.push_long(parse_integer(view_of(s))); return v.decode(handle::long_top, Access::read);
      case cls::long_var:
        le::put32(data_of(lng), static_cast<std::uint32_t>(parse_integer(view_of(s))));
        return v.decode(lng, Access::read);
      case cls::short_value: return short_literal(static_cast<std::int16_t>(parse_integer(view_of(s))));
      case cls::short_var:
        le::put16(data_of(shrt), static_cast<std::uint16_t>(parse_integer(view_of(s))));
        return v.decode(shrt, Access::read);
      case cls::byte_value:
        d.cls = cls::byte_value, d.length = 1, d.value[0] = static_cast<std::uint8_t>(parse_integer(view_of(s)));
        return d;
      case cls::byte_var: data_of(byte)[0] = static_cast<std::uint8_t>(parse_integer(view_of(s))); return v.decode(byte, Access::read);
      case cls::string_value: return string_value(view_of(s));
      case cls::string_stack:
        v.push_string(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
        return v.decode(handle::string_top, Access::read);
      case cls::string_var: write_padded(data_of(src_str), s, 8); return v.decode(src_str, Access::read);
      case cls::screen_field: show(1, s, 8); return v.decode(src_field, Access::read);
      case cls::screen_picture: show(2, s, 9); return v.decode(src_pic_field, Access::read);
      case cls::picture_string: write_padded(data_of(pic_var), s, 9); return v.decode(pic_var, Access::read);
    }
    return d;
  }

  // Gives a descriptor to convert into. Inline values need only their class and, for decimals, the
  // digits that steer the packing; variables, fields and stack tops are decoded for writing.
  // pic_var serves as both source and destination, so the cell from 17 into 17 converts a variable
  // onto itself.
  Descriptor destination(int c) {
    Descriptor d;
    switch (c) {
      case cls::decimal_value: d.cls = cls::decimal_value, d.i = 3, d.d = 2; return d;
      case cls::decimal_var: return v.decode(dec, Access::write);
      case cls::real_value: return real_value(0);
      case cls::real_stack: return v.decode(handle::real_top, Access::write);
      case cls::real_var: return v.decode(real, Access::write);
      case cls::long_value: return long_value(0);
      case cls::long_stack: return v.decode(handle::long_top, Access::write);
      case cls::long_var: return v.decode(lng, Access::write);
      case cls::short_value: return short_literal(0);
      case cls::short_var: return v.decode(shrt, Access::write);
      case cls::byte_value: d.cls = cls::byte_value, d.length = 1; return d;
      case cls::byte_var: return v.decode(byte, Access::write);
      case cls::string_value: return string_value(view_of(""));
      case cls::string_stack: return v.decode(handle::string_top, Access::write);
      case cls::screen_field: return v.decode(dst_field, Access::write);
      case cls::string_var: return v.decode(dst_str, Access::write);
      case cls::screen_picture: return v.decode(dst_pic_field, Access::write);
      case cls::picture_string: return v.decode(pic_var, Access::write);
    }
    return d;
  }

  // Gives the bytes as two-digit groups with a blank between them, so 3.14 packed with i = 3 and d
  // = 2 reads "00 03 14".
  static std::string hex(const std::uint8_t* p, std::size_t n) {
    std::string s;
    // Room for a blank, two digits and the terminator.
    char b[4];
    for (std::size_t k = 0; k < n; ++k) {
      std::snprintf(b, sizeof b, k ? " %02X" : "%02X", p[k]);
      s += b;
    }
    return s;
  }
  // Without a format, to_chars writes the shortest text that reads back as the same double. Equal
  // texts therefore mean equal values, and 3.14 compares as "3.14" with no tail of digits. It
  // writes no terminator, so the end comes from `r.ptr`.
  static std::string shortest(double x) {
    char b[40];
    auto r = std::to_chars(b, b + sizeof b, x);
    return std::string(b, r.ptr);
  }

  // Turns the result into text according to where the destination keeps it: in the descriptor, at
  // its address, on a stack or on the display. The stack cases pop, so this may run only once for
  // a conversion.
  std::string observe(Descriptor& d) {
    switch (d.cls) {
      case cls::decimal_value: return hex(d.value.data(), 3);
      case cls::decimal_var: return hex(d.addr, 3);
      case cls::real_value: return shortest(real_in(d));
      case cls::real_stack: return shortest(v.pop_real());
      case cls::real_var: return shortest(le::get_real(d.addr));
      case cls::long_value: return std::to_string(long_in(d));
      case cls::long_stack: return std::to_string(v.pop_long());
      case cls::long_var: return std::to_string(le::get_i32(d.addr));
      case cls::short_value: return std::to_string(short_in(d));
      case cls::short_var: return std::to_string(le::get_i16(d.addr));
      case cls::byte_value: return std::to_string(d.value[0]);
      case cls::byte_var: return std::to_string(d.addr[0]);
      case cls::string_value: return text_in(d).str();
      case cls::string_stack: {
        StringElem e = v.pop_string();
        // A stack element starts with its length byte, and the characters follow it.
        return std::string(reinterpret_cast<const char*>(e.data() + 1), e[0]);
      }
      case cls::screen_field: return shown(3, 8);
      case cls::string_var: return std::string(reinterpret_cast<const char*>(d.addr), d.length);
      case cls::screen_picture: return shown(4, 9);
      case cls::picture_string: return std::string(reinterpret_cast<const char*>(d.addr), d.length);
    }
    return {};
  }

  Handle dec = 0, real = 0, lng = 0, shrt = 0, byte = 0, src_str = 0, dst_str = 0, pic = 0, pic_var = 0;
  Handle src_field = 0, src_pic_field = 0, dst_field = 0, dst_pic_field = 0;
};

// `from` and `to` are class numbers: 0 and 1 decimal, 2 to 4 real, 5 to 7 long, 8 and 9 short, 10
// and 11 byte, 12, 13 and 15 strings, 14 the screen field, 16 and 17 pictures. `value` is the text
// given to source(), and `expected` is the text observe() must return.
struct Cell {
  int from;
  const char* value;
  int to;
  const char* expected;
};

// Integers drop the fraction and then keep low bits: 70000 is 65536 + 4464, so a short gets 4464,
// and -3.14 becomes -3, which is 253 in a byte. Pictures round instead, so 41.7 shows as 42, and a
// number with too many digits gives asterisks. Decimals keep the leading digits: 1234567 with i =
// 3 is stored as 123. Strings enter a picture unformatted and left-aligned, so "41" stays at the
// left while the number 41 moves to the right.
constexpr Cell cells[] = {
    // DECIMAL (i = 3, d = 2) sources.
    {1, "3.14", 0, "00 03 14"}, {0, "-3.14", 1, "80 03 14"}, {1, "3.14", 4, "3.14"}, {0, "3.14", 3, "3.14"},
    {1, "-3.14", 7, "-3"}, {0, "3.14", 6, "3"}, {1, "3.14", 9, "3"}, {1, "-3.14", 11, "253"},
    {1, "3.14", 12, "3.14"}, {0, "-3.14", 13, "-3.14"}, {1, "3.14", 14, "3.14    "}, {1, "3.14", 15, "3.14 "},
    {1, "3.14", 16, "        3"}, {0, "3.14", 17, "        3"},
    // REAL sources.
    {4, "2.9", 1, "00 02 90"}, {2, "2.9", 0, "00 02 90"}, {3, "2.9", 4, "2.9"}, {4, "2.9", 7, "2"},
    {4, "-2.9", 5, "-2"}, {3, "-2.9", 6, "-2"}, {4, "65536", 9, "0"}, {2, "70000", 8, "4464"},
    {4, "300", 11, "44"}, {2, "-1", 10, "255"}, {4, "0.1", 12, "0.1"}, {3, "1e20", 13, "1e+20"},
    {4, "2.5", 14, "2.5     "}, {4, "0.1", 15, "0.1  "}, {4, "41", 16, "       41"}, {2, "41.7", 17, "       42"},
    // LONG sources.
    {7, "1234567", 1, "01 23 00"}, {5, "70000", 4, "70000"}, {6, "70000", 2, "70000"}, {7, "70000", 5, "70000"},
    {5, "-70000", 6, "-70000"}, {7, "70000", 9, "4464"}, {6, "-70000", 8, "-4464"}, {7, "32767", 9, "32767"},
    {7, "300", 11, "44"}, {5, "-1", 10, "255"}, {7, "1234567", 12, "1234567"}, {6, "-1", 13, "-1"},
    {7, "70000", 14, "70000   "}, {7, "1234567", 15, "12345"}, {7, "41", 16, "       41"},
    {5, "1234567890", 17, "*********"},
    // SHORT sources.
    {9, "-5", 1, "80 05 00"}, {8, "-5", 4, "-5"}, {9, "-5", 7, "-5"}, {8, "-5", 6, "-5"}, {9, "-5", 8, "-5"},
    {9, "-5", 11, "251"}, {8, "-5", 12, "-5"}, {9, "200", 13, "200"}, {9, "-5", 14, "-5      "},
    {9, "-5", 15, "-5   "}, {9, "-5", 16, "       -5"}, {8, "200", 17, "      200"},
    // BYTE sources (never negative).
    {11, "200", 0, "02 00 00"}, {10, "200", 4, "200"}, {11, "200", 7, "200"}, {11, "200", 9, "200"},
    {10, "200", 11, "200"}, {11, "200", 12, "200"}, {11, "200", 13, "200"}, {11, "200", 14, "200     "},
    {10, "200", 15, "200  "}, {11, "200", 16, "      200"}, {11, "200", 17, "      200"},
    // String sources: parsed text, the integer text rule, characters.
    {12, "  12.9  ", 1, "00 12 90"}, {12, "  12.9  ", 4, "12.9"}, {15, "1E3", 2, "1000"},
    {13, "  12.9  ", 7, "12"}, {15, "1E3", 5, "1"}, {12, "abc", 6, "0"}, {12, "", 7, "0"},
    {12, "  12.9  ", 9, "12"}, {13, "70000", 8, "4464"}, {12, "300", 11, "44"}, {15, "ABC", 12, "ABC     "},
    {12, "ABC", 13, "ABC"}, {12, "ABC", 14, "ABC     "}, {12, "ABC", 15, "ABC  "}, {13, "ABCDEFG", 15, "ABCDE"},
    {15, "  12.9", 13, "  12.9  "}, {12, "ABC", 16, "ABC      "}, {15, "41", 17, "41       "},
    // A screen field: its displayed characters.
    {14, "  41", 1, "00 41 00"}, {14, "  41", 4, "41"}, {14, "  41", 7, "41"}, {14, "  41", 9, "41"},
    {14, "  41", 11, "41"}, {14, "  41", 12, "  41    "}, {14, "  41", 13, "  41    "}, {14, "  41", 14, "  41    "},
    {14, "  41", 15, "  41 "}, {14, "  41", 16, "  41     "}, {14, "  41", 17, "  41     "},
    // Picture sources: deformatted into numbers and pictures, as they stand into strings.
    {16, "       41", 1, "00 41 00"}, {16, "       41", 4, "41"}, {16, "       41", 7, "41"},
    {16, "       41", 9, "41"}, {16, "       41", 11, "41"}, {16, "       41", 12, "       41"},
    {16, "       41", 14, "       4"}, {16, "       41", 15, "     "}, {16, "       41", 16, "       41"},
    {16, "       41", 17, "       41"},
    {17, "123456789", 0, "01 23 00"}, {17, "123456789", 4, "123456789"}, {17, "123456789", 7, "123456789"},
    {17, "123456789", 9, "19733"}, {17, "123456789", 11, "21"}, {17, "123456789", 13, "123456789"},
    {17, "123456789", 14, "12345678"}, {17, "123456789", 15, "12345"}, {17, "123456789", 16, "123456789"},
    {17, "     1234", 17, "     1234"},
};

// Runs the table and also proves that the table is complete: each cell marks its pair of families,
// and the loops at the end demand a mark for every pair. Removing the last cell of a pair makes
// the test fail even if all other cells pass.
TEST_F(MatrixTest, EveryFamilyOfCells) {
  // First index is the source family, second the destination family.
  bool family[10][10] = {};
  // Classes 14 to 17 are matched one by one before the final return, which leaves just 12 and 13
  // for family 5. As a destination, 15 is family 7 of its own.
  auto family_of = [](int c) {
    if (c <= 1) return 0;
    if (c <= 4) return 1;
    if (c <= 7) return 2;
    if (c <= 9) return 3;
    if (c <= 11) return 4;
    if (c == 14) return 6;
    if (c == 15) return 7;
    if (c == 16) return 8;
    if (c == 17) return 9;
    return 5;  // strings 12, 13
  };
  for (const Cell& c : cells) {
    SCOPED_TRACE(::testing::Message() << "class " << c.from << " '" << c.value << "' into class " << c.to);
    Descriptor s = source(c.from, c.value);
    Descriptor d = destination(c.to);
    // A descriptor of another class would send convert() and observe() down a different path, so a
    // mismatch ends the whole test here.
    ASSERT_EQ(s.cls, c.from);
    ASSERT_EQ(d.cls, c.to);
    convert(v, s, d);
    EXPECT_EQ(observe(d), c.expected);
    // Checked after observe() has popped a stack result. A value left over from this cell would
    // become the top that a later cell reads.
    EXPECT_TRUE(v.longs().empty() && v.reals().empty() && v.strings().empty());
    // Sources of 15 are stored in a STRING(8); count them with the strings.
    family[c.from == 15 ? 5 : family_of(c.from)][family_of(c.to)] = true;
  }
  // Row 7 is left out because sources of class 15 are marked in row 5, so row 7 stays empty.
  const int source_families[] = {0, 1, 2, 3, 4, 5, 6, 8};  // 17 with 16: the picture kinds
  for (int s : source_families)
    for (int t = 0; t < 10; ++t)
      EXPECT_TRUE(family[s][t] || (s == 8 && family[9][t])) << "source family " << s << " into " << t;
}

// The bytes chosen could not survive a trip through a number: reading ends at the first nibble
// that is no digit, here the F after the sign, so the value would be 0 and the result 00 00 00.
TEST_F(MatrixTest, SameDigitsDecimalIsCopiedByteForByte) {
  const Handle other = p.variable(VarType::decimal(3, 2));
  std::uint8_t* src = data_of(dec);
  src[0] = 0x0F, src[1] = 0xFF, src[2] = 0xAB;  // nibbles that hold no digits
  Descriptor s = v.decode(dec, Access::read);
  Descriptor d = v.decode(other, Access::write);
  convert(v, s, d);
  EXPECT_EQ(hex(data_of(other), 3), "0F FF AB");
  // Other digits go through REAL: 3.14 into i = 5, d = 0.
  const Handle whole = p.variable(VarType::decimal(5, 0));
  pack_decimal(3.14, 3, 2, data_of(dec));
  Descriptor s2 = v.decode(dec, Access::read);
  Descriptor d2 = v.decode(whole, Access::write);
  convert(v, s2, d2);
  // A sign nibble and five digits fill three bytes, and the .14 has no place with d = 0.
  EXPECT_EQ(hex(data_of(whole), 3), "00 00 03");
}

// Both fields have text on the display, so blanks and zero can only come from the field having no
// placement, not from an empty display.
TEST_F(MatrixTest, FieldsOffTheOpenScreenReadAsBlanksAndZero) {
  show(1, "  41", 8);
  show(2, "       41", 9);
  // From here place_field() returns nullopt for these fields, although their characters still
  // stand on the display.
  screen.close();
  Descriptor f = v.decode(src_field, Access::read);
  Descriptor d = destination(cls::string_value);
  convert(v, f, d);
  // Eight blanks: the value keeps the declared length of the field.
  EXPECT_EQ(observe(d), "        ");
  Descriptor pf = v.decode(src_pic_field, Access::read);
  Descriptor n = destination(cls::long_var);
  convert(v, pf, n);
  EXPECT_EQ(observe(n), "0");
}

// Each pair of classes must have a routine, as a null entry would leave a conversion with nothing
// to call. The last check shows that the order of the two indexes matters: swapping long and short
// selects another routine.
TEST(MatrixTable, CellsAreOneRoutineEach) {
  const Matrix& m = conversion_matrix();
  for (const auto& row : m)
    for (Routine r : row) EXPECT_NE(r, nullptr);
  EXPECT_NE(m[cls::long_var][cls::short_var], m[cls::short_var][cls::long_var]);
}

}  // namespace
}  // namespace kt::values
