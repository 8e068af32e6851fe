/*
 * Checks how a handle becomes a descriptor holding a class, a length and an address. A handle
 * leads to a table entry whose first byte is a type code; the code decides what may be read or
 * written and how the rest of the entry is laid out. Bit 15 picks the global table and a clear bit
 * the current procedure's, so the tests switch the current module with care. Special handles name
 * the tops of the stacks instead, and parameters go through argument records to the caller's
 * variable or to a stacked value.
 */
#include "fixture.h"

#include "runtime/values/attributes.h"
#include "runtime/core/little_endian.h"
#include "runtime/values/convert.h"
#include "runtime/values/picture.h"
#include "runtime/values/statements.h"
#include "runtime/values/declare.h"

namespace kt::values {
namespace {

using testing::ValuesTest;

// The rows sit mostly at the edges of the code families, where a table shifted by one row would
// show. Codes 13 to 19 in the cases are constants: readable but not writable.
TEST(Attributes, KindsAndAccessByTypeCode) {
  struct Case {
    std::uint8_t code, kind;
    bool read, write;
    std::uint8_t family;
  };
  const Case cases[] = {
      {7, kind::other, false, false, 0},   {10, kind::other, true, true, 1}, {11, kind::string, true, true, 1},
      {12, kind::picture, true, true, 1},  {13, kind::byte, true, false, 2}, {17, kind::decimal, true, false, 2},
      {18, kind::string, true, false, 2},  {19, kind::picture, true, false, 2}, {20, kind::parameter, true, true, 3},
      {21, kind::group, true, true, 3},    {26, kind::decimal, true, true, 3}, {28, kind::picture, true, true, 3},
      {29, kind::group, true, true, 4},    {36, kind::picture, true, true, 4}, {37, kind::file, false, false, 5},
      {39, kind::key, false, false, 5},    {40, kind::index, false, false, 5}, {41, kind::memo, true, true, 5},
      {43, kind::other, true, true, 5},    {44, kind::other, false, false, 6}, {46, kind::byte, true, true, 6},
      {47, kind::string, true, true, 6},   {48, kind::picture, true, true, 6}, {49, kind::other, false, false, 7},
      {55, kind::other, false, false, 7},  {56, kind::other, true, true, 7},
  };
  for (const auto& c : cases) {
    const Attribute& a = attribute(c.code);
    // The code is a byte, which a stream would print as a character; as an int it shows as a
    // number.
    EXPECT_EQ(a.kind, c.kind) << int{c.code};
    EXPECT_EQ(a.readable(), c.read) << int{c.code};
    EXPECT_EQ(a.writable(), c.write) << int{c.code};
    EXPECT_EQ(a.family(), c.family) << int{c.code};
  }
  // A code past the last row above still gets an attribute, one that allows no reading.
  EXPECT_FALSE(attribute(57).readable());
}

TEST_F(ValuesTest, EntriesAsTheConvertersDeclareThem) {
  // 1B 00 BD 01 02: a STRING(2) at 0x1BD; 1A 00 D8 01 05 00: DECIMAL(5,0) at
  // 0x1D8; 16 00 46 02: a BYTE at 0x246; 18 00 49 02: a LONG at 0x249.
  g.reserve(0x300);
  // The first byte is the type code and bytes 2 and 3 are the data offset, low byte first: BD 01
  // is 0x1BD. What follows depends on the type, here the length 2.
  const Handle s = g.raw_entry(std::vector<std::uint8_t>{0x1B, 0x00, 0xBD, 0x01, 0x02});
  const Handle dec = g.raw_entry(std::vector<std::uint8_t>{0x1A, 0x00, 0xD8, 0x01, 0x05, 0x00});
  const Handle b = g.raw_entry(std::vector<std::uint8_t>{0x16, 0x00, 0x46, 0x02});
  const Handle l = g.raw_entry(std::vector<std::uint8_t>{0x18, 0x00, 0x49, 0x02});
  // A group over the fields, starting where the string does. Its length 16 01 is 0x116, or 278
  // bytes, and it decodes as a string of that length.
  const Handle grp = g.raw_entry(std::vector<std::uint8_t>{0x15, 0x00, 0xBD, 0x01, 0x16, 0x01, 0x3E, 0x00});
  std::uint8_t* base = v.global().data.data();
  struct Case {
    Handle h;
    std::uint8_t cls;
    std::uint16_t length;
    std::uint32_t at;
  };
  const Case cases[] = {{s, cls::string_var, 2, 0x1BD},
                        {dec, cls::decimal_var, 3, 0x1D8},
                        {b, cls::byte_var, 1, 0x246},
                        {l, cls::long_var, 4, 0x249},
                        {grp, cls::string_var, 278, 0x1BD}};
  for (const auto& c : cases) {
    Descriptor d = v.decode(c.h, Access::write);
    EXPECT_EQ(d.cls, c.cls);
    EXPECT_EQ(d.length, c.length);
    // The address must point into the global data area itself, since assignments write through it.
    EXPECT_EQ(d.addr, base + c.at);
  }
  // The descriptor also carries the digit count 5 from the entry, which the length of 3 bytes
  // alone would not tell.
  EXPECT_EQ(v.decode(dec, Access::read).i, 5);
}

TEST_F(ValuesTest, BitFifteenNamesTheGlobalTableWhateverProcedureIsCurrent) {
  // The same offset in the global table and in a procedure's table.
  const Handle gh = g.variable(VarType::long_());
  const ModuleId other = v.add_module();
  Declarations q(v, other, 16);
  const Handle qh = q.variable(VarType::long_());
  // Both entries must lie at the same offset, so that bit 15 is all that tells the handles apart.
  // Without this the test would prove nothing.
  ASSERT_EQ(gh, qh | handle::global_bit);
  v.set_current(other);
  assign_immediate(v, 11, gh);
  // Without bit 15 the handle is looked up in the module current at this moment, so this writes to
  // the other module's variable.
  assign_immediate(v, 22, qh);
  // Decodes afresh on each call, so the result follows whichever module is current then.
  auto value = [&](Handle h) {
    Descriptor d = v.decode(h, Access::read);
    return long_of(v, d);
  };
  EXPECT_EQ(value(gh), 11);
  EXPECT_EQ(value(qh), 22);
  v.set_current(proc_module);
  EXPECT_EQ(value(gh), 11);
  // The other module is no longer current and its handle would now name an entry of a different
  // table, so the value is read from its data directly.
  EXPECT_EQ(le::get_i32(v.module(other).data.data() + q.data_offset(qh)), 22);
}

TEST_F(ValuesTest, ConstantsLieInTheirEntries) {
  const Handle b = p.byte_constant(200);
  const Handle sh = p.short_constant(-5);
  const Handle l = p.long_constant(70000);
  const Handle r = p.real_constant(2.5);
  // A decimal constant is held as a REAL, so it decodes with the REAL class and 8 bytes.
  const Handle dc = p.decimal_constant(3.14);
  const Handle s = p.string_constant("ABC");
  struct Case {
    Handle h;
    std::uint8_t cls;
    std::uint16_t length;
    double value;
  };
  const Case cases[] = {{b, cls::byte_var, 1, 200},   {sh, cls::short_var, 2, -5}, {l, cls::long_var, 4, 70000},
                        {r, cls::real_var, 8, 2.5},   {dc, cls::real_var, 8, 3.14}};
  for (const auto& c : cases) {
    Descriptor d = v.decode(c.h, Access::read);
    EXPECT_EQ(d.cls, c.cls);
    EXPECT_EQ(d.length, c.length);
    EXPECT_EQ(real_of(v, d), c.value);
    // A constant has no data area: its value follows the type code in the table entry, hence the 1
    // added to the offset.
    EXPECT_EQ(d.addr, v.module(proc_module).table.data() + (c.h & handle::offset_mask) + 1);
  }
  Descriptor d = v.decode(s, Access::read);
  EXPECT_EQ(d.cls, cls::string_var);
  EXPECT_EQ(d.length, 3);
  // The text is taken by its length, without relying on a terminator.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.addr), 3), "ABC");
}

// Every code that holds its value in the data area, as raw entries: the class
// and length decoding gives each, and the value's place (data offset 0x10).
TEST_F(ValuesTest, EveryDataCodeDecodesToItsClassAndLength) {
  // The raw entries below name data offset 0x10 themselves, so the area must be large enough
  // before any address into it is compared.
  g.reserve(0x400);
  const Handle pic = g.picture_constant(counter_picture(5));
  // An entry stores the picture's handle as two bytes, low byte first.
  const auto lo = static_cast<std::uint8_t>(pic & 0xFF), hi = static_cast<std::uint8_t>(pic >> 8);
  struct Case {
    std::vector<std::uint8_t> entry;
    std::uint8_t cls;
    std::uint16_t length;
  };
  // A simple variable has its size at byte 4 and an array at byte 7, so reading the wrong place
  // would give 0 for an array. DECIMAL with 5 and 2 takes 4 bytes, against 3 for 5 and 0.
  const Case cases[] = {
      {{code::group, 0, 0x10, 0, 0x2A, 0, 0, 0}, cls::string_var, 42},
      {{code::byte_var, 0, 0x10, 0}, cls::byte_var, 1},
      {{code::short_var, 0, 0x10, 0}, cls::short_var, 2},
      {{code::long_var, 0, 0x10, 0}, cls::long_var, 4},
      {{code::real_var, 0, 0x10, 0}, cls::real_var, 8},
      {{code::decimal_var, 0, 0x10, 0, 5, 2}, cls::decimal_var, 4},
      {{code::string_var, 0, 0x10, 0, 9}, cls::string_var, 9},
      {{code::picture_var, 0, 0x10, 0, lo, hi}, cls::picture_string, 5},
      {{29, 0, 0x10, 0, 0, 0, 0, 0x2A, 0}, cls::string_var, 42},  // arrays: the kind's bytes at 7
      {{30, 0, 0x10, 0, 0, 0, 0}, cls::byte_var, 1},
      {{31, 0, 0x10, 0, 0, 0, 0}, cls::short_var, 2},
      {{32, 0, 0x10, 0, 0, 0, 0}, cls::long_var, 4},
      {{33, 0, 0x10, 0, 0, 0, 0}, cls::real_var, 8},
      {{34, 0, 0x10, 0, 0, 0, 0, 5, 2}, cls::decimal_var, 4},
      {{35, 0, 0x10, 0, 0, 0, 0, 9}, cls::string_var, 9},
      {{36, 0, 0x10, 0, 0, 0, 0, lo, hi}, cls::picture_string, 5},
      {{code::memo_field, 0, 0x10, 0, 0x2A, 0}, cls::string_var, 42},
      {{code::file_text, 0, 0x10, 0, 9}, cls::string_var, 9},
      {{code::report_text, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0x2A, 0}, cls::string_var, 42},
      {{code::report_byte, 0, 0x10, 0}, cls::byte_var, 1},
      {{code::report_string, 0, 0x10, 0, 0, 0, 9}, cls::string_var, 9},
      {{code::report_picture, 0, 0x10, 0, 0, 0, lo, hi}, cls::picture_string, 5},
  };
  std::uint8_t* base = v.global().data.data();
  for (const auto& c : cases) {
    // The entries all name the same data offset. They can overlap because nothing is written
    // through them.
    const Handle h = g.raw_entry(c.entry);
    Descriptor d = v.decode(h, Access::read);
    EXPECT_EQ(d.cls, c.cls) << "code " << int{c.entry[0]};
    EXPECT_EQ(d.length, c.length) << "code " << int{c.entry[0]};
    EXPECT_EQ(d.addr, base + 0x10) << "code " << int{c.entry[0]};
  }
}

// The kind word inside the picture decides the class. A numeric picture gives a picture string
// that carries its picture; a string picture gives a plain string with none, so later conversions
// treat it as text.
TEST_F(ValuesTest, PictureEntriesAndStringPictures) {
  const Handle num = p.picture_constant(counter_picture(9));
  std::vector<std::uint8_t> str_pic = counter_picture(4);
  // The kind is set before the picture is made a constant, so the entry holds it from the start.
  le::put16(str_pic.data() + picture::kind_word, picture::kind_string);
  const Handle str = p.picture_constant(str_pic);
  const Handle pv = p.variable(VarType::picture_string(num, 9));
  const Handle sv = p.variable(VarType::picture_string(str, 4));
  Descriptor a = v.decode(pv, Access::write);
  EXPECT_EQ(a.cls, cls::picture_string);
  EXPECT_EQ(a.length, 9);
  EXPECT_NE(a.picture, nullptr);
  Descriptor b = v.decode(sv, Access::write);
  EXPECT_EQ(b.cls, cls::string_var);
  EXPECT_EQ(b.length, 4);
  EXPECT_EQ(b.picture, nullptr);
  // A picture's own handle can be decoded too, and its length is the width of the text it
  // describes.
  Descriptor c = v.decode(num, Access::read);
  EXPECT_EQ(c.cls, cls::picture_string);
  EXPECT_EQ(c.length, 9);
}

TEST_F(ValuesTest, StackTopHandles) {
  struct Case {
    Handle h;
    std::uint8_t cls;
  };
  // Nothing is pushed by this test, so decoding these handles tells the class without needing an
  // element on the stack.
  for (const Case c : {Case{handle::long_top, cls::long_stack}, Case{handle::real_top, cls::real_stack},
                       Case{handle::string_top, cls::string_stack}}) {
    EXPECT_EQ(v.decode(c.h, Access::read).cls, c.cls);
    EXPECT_EQ(v.decode(c.h, Access::write).cls, c.cls);
  }
}

TEST_F(ValuesTest, DecodingFailuresHalt) {
  // A file has an entry like a variable but no value to read, so it halts with 1000. Writing to a
  // constant halts with 1001.
  const Handle file = p.raw_entry(std::vector<std::uint8_t>{code::file, 0, 0, 0});
  const Handle s = p.string_constant("X");
  const Handle l = p.long_constant(1);
  // No argument record is put in this slot, so using it halts with 25, both when decoded and
  // through an assignment.
  const Handle slot = p.parameter_slot();
  const Handle target = p.variable(VarType::long_());
  EXPECT_HALTS(1011, v.decode(handle::invalid, Access::read));
  EXPECT_HALTS(1011, v.decode(handle::invalid_low, Access::write));
  EXPECT_HALTS(1000, v.decode(file, Access::read));
  EXPECT_HALTS(1001, v.decode(s, Access::write));
  EXPECT_HALTS(1001, assign_immediate(v, 5, l));
  EXPECT_HALTS(25, v.decode(slot, Access::read));
  EXPECT_HALTS(25, assign(v, slot, target));
  // An entry offset beyond the table, or a by-value argument that names no
  // stack element, is refused, not read.
  EXPECT_HALTS(1011, v.decode(0x7000, Access::read));
  EXPECT_HALTS(1011, v.push_argument(ArgumentRecord{-2, no_module, ValueRef{}}); v.decode(handle::argument_top, Access::read));
  // The kind and the stack agree here, but the REAL stack is empty, so element 0 does not exist.
  EXPECT_HALTS(1011, v.push_argument(ArgumentRecord{-3, no_module, ValueRef{Space::real_stack, 0}});
               v.decode(handle::argument_top, Access::read));
}

TEST_F(ValuesTest, ParameterSlotNamesTheCallersVariable) {
  // The caller's variable in the procedure module; the callee's slot in its own.
  const Handle callers = p.variable(VarType::string(5));
  assign(v, p.string_constant("ABC"), callers);
  const ModuleId callee = v.add_module();
  Declarations c(v, callee, 7);
  const Handle slot = c.parameter_slot(0);
  ArgumentRecord rec;
  // The record holds the offset without bit 15. Which table it belongs to is told by the module
  // field next to it.
  rec.entry = callers & handle::offset_mask;
  rec.module = proc_module;
  rec.value = ValueRef{data_space(proc_module), p.data_offset(callers)};
  // The slot's record lies in the callee's own module, so the callee's table address and number
  // are used here, while the record's contents point to the caller.
  rec.encode(v.argument_record_at(callee, v.module(callee).table.data() + (slot & handle::offset_mask)));
  v.set_current(callee);
  // With the callee current, its slot gives the class and length of the caller's STRING(5).
  Descriptor d = v.decode(slot, Access::write);
  EXPECT_EQ(d.cls, cls::string_var);
  EXPECT_EQ(d.length, 5);
  EXPECT_EQ(v.current(), callee);  // restored after the caller's entry was decoded
  // Decoding makes the caller's table current for a while. The saved entry must be gone
  // afterwards, or the next return would bring back the wrong table.
  EXPECT_TRUE(v.saved_tables().empty());
  assign(v, c.string_constant("XY"), slot);
  // The caller's handle has its meaning in the caller's table, so that module must be current
  // again before it is read.
  v.set_current(proc_module);
  // The two characters were padded to the caller's length of 5, which also overwrote the old C.
  EXPECT_EQ(text_at(callers), "XY   ");
}

TEST_F(ValuesTest, ACallersPictureIsFoundInTheCallersTable) {
  // The picture handle of the caller's picture string has bit 15 clear: it
  // names an entry of the caller's table, not the callee's.
  const Handle pic = p.picture_constant(counter_picture(6));
  const Handle counter = p.variable(VarType::picture_string(pic, 6));
  const ModuleId callee = v.add_module();
  Declarations c(v, callee, 7);
  // Without this entry the slot could share the picture's offset, and a lookup in the wrong table
  // might go unnoticed.
  c.string_constant("a constant that pushes the slot past the picture's offset");
  const Handle slot = c.parameter_slot();
  ArgumentRecord rec{static_cast<std::int32_t>(counter), proc_module, ValueRef{data_space(proc_module), p.data_offset(counter)}};
  rec.encode(v.argument_record_at(callee, v.module(callee).table.data() + (slot & handle::offset_mask)));
  v.set_current(callee);
  // The callee stays current throughout, yet the number is formatted by the caller's picture: 42
  // right-aligned in 6 places.
  assign_immediate(v, 42, slot);
  v.set_current(proc_module);
  EXPECT_EQ(text_at(counter), "    42");
}

TEST_F(ValuesTest, ArgumentsPassedByValueLieOnTheStacks) {
  v.push_long(1234);
  v.push_real(2.5);
  const std::uint8_t text[] = {'H', 'I'};
  v.push_string(text, 2);
  const Handle l = p.variable(VarType::long_());
  const Handle r = p.variable(VarType::real());
  const Handle s = p.variable(VarType::string(4));
  // A negative entry marks a value passed on a stack: -2 a LONG, -3 a REAL, -4 a STRING. The
  // reference gives the stack and the element.
  v.push_argument(ArgumentRecord{-2, no_module, ValueRef{Space::long_stack, 0}});
  v.push_argument(ArgumentRecord{-3, no_module, ValueRef{Space::real_stack, 0}});
  v.push_argument(ArgumentRecord{-4, no_module, ValueRef{Space::string_stack, 0}});
  // Records are taken last in, first out. This decode uses up the STRING record, which leaves the
  // REAL one on top and the LONG one under it.
  Descriptor ds = v.decode(handle::argument_top, Access::read);
  EXPECT_EQ(ds.cls, cls::string_var);
  EXPECT_EQ(ds.length, 2);
  assign_from_argument(v, r);  // the REAL record
  assign_from_argument(v, l);  // the LONG record
  EXPECT_EQ(le::get_real(data_of(r)), 2.5);
  EXPECT_EQ(le::get_i32(data_of(l)), 1234);
  EXPECT_EQ(v.longs().size(), 1u);  // the values stay on their stacks
  // The first STRING record is gone, but its text is still on the string stack, so a new record
  // can name the same element 0.
  v.push_argument(ArgumentRecord{-4, no_module, ValueRef{Space::string_stack, 0}});
  assign_from_argument(v, s);
  EXPECT_EQ(text_at(s), "HI  ");
}

TEST_F(ValuesTest, KeepOnTopCopiesTheRecordAndClearsTheFlag) {
  const Handle a = p.variable(VarType::long_());
  v.push_argument(ArgumentRecord{static_cast<std::int32_t>(a), proc_module, ValueRef{data_space(proc_module), p.data_offset(a)}});
  // The flag serves one decode: that one leaves the record in place and clears the flag, and the
  // next takes the record off as usual. A caller that needs the argument three times must set it
  // twice.
  v.set_keep_on_top(true);
  v.decode(handle::argument_top, Access::write);
  EXPECT_FALSE(v.keep_on_top());
  EXPECT_EQ(v.arguments().size(), 1u);
  v.decode(handle::argument_top, Access::write);
  EXPECT_EQ(v.arguments().size(), 0u);
}

TEST(ArgumentRecords, SixteenBytesInTheDataArea) {
  const ArgumentRecord rec{0x0123, 3, ValueRef{Space::real_stack, 7}};
  std::uint8_t bytes[ArgumentRecord::bytes];
  rec.encode(bytes);
  EXPECT_EQ(ArgumentRecord::decode(bytes), rec);
  // Written over the bytes of a passed argument, so the mark for none must replace whatever made
  // the earlier record count as passed.
  ArgumentRecord::encode_none(bytes);
  EXPECT_FALSE(ArgumentRecord::decode(bytes).passed());
}

}  // namespace
}  // namespace kt::values
