/*
 * Checks the statements that work on handles: assigning, incrementing, comparing, testing,
 * subscripting, the string functions and writes to screen fields. A test builds its operands as
 * variables and constants, runs a statement on v and reads the outcome from the variable's bytes,
 * a stack of v, v.comparison() or the display. An operand may also be the top of a stack, so the
 * order of pushes matters, and several tests check that the stack is left empty or that a record
 * stays on it. The screen tests share a fixture that opens a small screen before the test body
 * runs.
 */
#include "fixture.h"

#include "runtime/core/little_endian.h"
#include "runtime/values/compare.h"
#include "runtime/values/convert.h"
#include "runtime/values/picture.h"
#include "runtime/values/statements.h"

namespace kt::values {
namespace {

using testing::ValuesTest;

// Takes the top string off the stack, so a second call sees the next one. Byte 0 of an element is
// its length and the characters start at byte 1.
std::string pop_text(Values& v) {
  StringElem e = v.pop_string();
  return std::string(reinterpret_cast<const char*>(e.data() + 1), e[0]);
}

// Text is padded with blanks or cut to the size of the destination, while whole numbers keep their
// low bytes. 70000 is 0x11170, so a SHORT keeps 0x1170 = 4464; 300 into a BYTE leaves 300 - 256 =
// 44.
TEST_F(ValuesTest, AssignStoresThroughTheMatrix) {
  const Handle s5 = p.variable(VarType::string(5));
  const Handle sh = p.variable(VarType::short_());
  const Handle l = p.variable(VarType::long_());
  const Handle b = p.variable(VarType::byte());
  assign(v, p.string_constant("ABC"), s5);
  EXPECT_EQ(text_at(s5), "ABC  ");
  assign(v, p.string_constant("ABCDEFG"), s5);
  EXPECT_EQ(text_at(s5), "ABCDE");
  assign(v, p.long_constant(70000), sh);
  EXPECT_EQ(le::get_i16(data_of(sh)), 4464);
  assign(v, p.long_constant(-70000), sh);
  EXPECT_EQ(le::get_i16(data_of(sh)), -4464);
  assign(v, p.byte_constant(200), sh);
  EXPECT_EQ(le::get_i16(data_of(sh)), 200);
  assign_immediate(v, 300, b);
  EXPECT_EQ(data_of(b)[0], 44);
  assign_immediate(v, -1, b);
  EXPECT_EQ(data_of(b)[0], 255);
  assign_immediate(v, -1, l);
  EXPECT_EQ(le::get_i32(data_of(l)), -1);
}

TEST_F(ValuesTest, GroupIsAStringOverItsFields) {
  // A record buffer of 6 bytes: a STRING(2) and a LONG inside it.
  const std::uint32_t rec = g.reserve(6, ' ');
  // The group and its two fields lie over the same six bytes, so a write to a field shows in the
  // group at once. The LONG 0x4241 is stored low byte first as 41 42 00 00, which reads as "AB"
  // and two zero bytes; the expected string needs its explicit length 6 to hold them.
  const Handle grp = g.variable_at(VarType::group(6), rec);
  const Handle code = g.variable_at(VarType::string(2), rec);
  const Handle num = g.variable_at(VarType::long_(), rec + 2);
  assign(v, g.string_constant("KT"), code);
  assign_immediate(v, 0x4241, num);
  EXPECT_EQ(text_at(grp), std::string("KTAB\0\0", 6));
  const Handle copy = g.variable(VarType::group(6));
  assign(v, grp, copy);
  EXPECT_EQ(text_at(copy), text_at(grp));
}

// Both values are text: start is converted into the type by an assignment, and after is compared
// with the variable converted back to text.
struct IncrementCase {
  VarType type;
  const char* start;
  const char* after;
};

TEST_F(ValuesTest, IncrementWrapsByTheDestinationsSize) {
  // The integer rows start at the largest value of their type, so adding 1 must wrap to the
  // smallest. In the STRING(5) row the text is read as a number, and the sum is written back
  // padded to five characters.
  const IncrementCase cases[] = {
      {VarType::long_(), "2147483647", "-2147483648"},
      {VarType::short_(), "32767", "-32768"},
      {VarType::byte(), "255", "0"},
      {VarType::real(), "1.5", "2.5"},
      {VarType::decimal(3, 2), "3.14", "4.14"},
      {VarType::string(5), "41", "42   "},
  };
  for (const auto& c : cases) {
    const Handle h = p.variable(c.type);
    assign(v, p.string_constant(c.start), h);
    increment(v, h);
    Descriptor d = v.decode(h, Access::read);
    TextBuf buf;
    EXPECT_EQ(text_of(v, d, buf).str(), c.after) << c.start;
  }
}

TEST_F(ValuesTest, StatementsOnTheLongTop) {
  // Subtracting and incrementing change the top in place: 10 - 3 + 1 = 8 with the size still 1.
  v.push_long(10);
  subtract_from_long_top(v, 3);
  EXPECT_EQ(v.longs().size(), 1u);
  increment_long_top(v);
  EXPECT_EQ(v.pop_long(), 8);
  v.push_long(2147483647);
  increment_long_top(v);
  // Written as a difference because 2147483648 does not fit an int, so its negation would not be
  // an int constant.
  EXPECT_EQ(v.pop_long(), -2147483647 - 1);
  const Handle b = p.variable(VarType::byte());
  assign_immediate(v, 200, b);
  // The stack is empty here, so this statement has to push a new element; assign_from_long_top
  // below does the reverse and takes its element off.
  assign_to_long_top(v, b);
  EXPECT_EQ(v.pop_long(), 200);
  v.push_long(-3);
  const Handle l = p.variable(VarType::long_());
  assign_from_long_top(v, l);
  EXPECT_EQ(le::get_i32(data_of(l)), -3);
  EXPECT_TRUE(v.longs().empty());
}

TEST(StringComparison, TrailingBlanksAndTheSignedRest) {
  const NationalConfig plain = NationalConfig::defaults();
  struct Case {
    std::string a, b;
    int result;
  };
  // Where both texts have characters, bytes compare unsigned: 0xE9 is 233 and beats 'B'. The rest
  // of the longer text is compared with blanks as signed characters, so there 0xE9 is -23, below
  // the blank's 32, and "ABC" is greater than "ABC\xE9". The byte 0x01 is below a blank as well.
  const Case cases[] = {
      {"ABC", "ABC   ", 0}, {"ABC   ", "ABC", 0},   {"ABC", "ABC\xE9", 1}, {"ABC\xE9", "ABC", -1},
      {"ABC", "ABCD", -1},   {"ABCD", "ABC", 1},    {"ABD", "ABC", 1},     {"", "   ", 0},
      {"A\xE9", "AB", 1},    {"abc", "ABC", 1},     {"ABC", "ABC\x01", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_strings(plain, view_of(c.a), view_of(c.b)), c.result) << c.a << "|" << c.b;
  NationalConfig folded = NationalConfig::defaults();
  folded.collate = true;
  // Gives the lower case letters the weights of the upper case ones, 97 - 32 = 65 for 'a'; the
  // other entries keep their defaults.
  for (int ch = 'a'; ch <= 'z'; ++ch) folded.collation[static_cast<std::size_t>(ch)] = static_cast<std::uint8_t>(ch - 32);
  EXPECT_EQ(compare_strings(folded, view_of("abc"), view_of("ABC")), 0);
  EXPECT_EQ(compare_strings(folded, view_of("abd"), view_of("ABC")), 1);
}

// The left operand decides how the right one is read, so swapping the two can change the kind of
// comparison. The variable s holds "10": against the number 9 it is greater, but against the text
// "9" it is less, since '1' sorts before '9'.
TEST_F(ValuesTest, CompareChoosesByTheLeftClass) {
  const Handle l = p.variable(VarType::long_());
  const Handle b = p.variable(VarType::byte());
  const Handle sh = p.variable(VarType::short_());
  const Handle r = p.variable(VarType::real());
  const Handle s = p.variable(VarType::string(6));
  assign_immediate(v, -1, l);
  assign_immediate(v, 255, b);
  assign_immediate(v, -1, sh);
  assign(v, p.real_constant(2.5), r);
  assign(v, p.string_constant("10"), s);
  struct Case {
    Handle left, right;
    int result;
  };
  const Case cases[] = {
      {l, b, -1},                           // -1 against 255, not against a byte of 0xFF
      {b, sh, 1},                           // BYTE 255 against SHORT -1
      {sh, p.long_constant(70000), -1},     // SHORT against LONG, sign-extended
      {r, p.string_constant("2.5"), 0},     // REAL against parsed text
      {s, p.long_constant(9), 1},           // text against a number compares numbers
      {s, p.string_constant("9"), -1},      // text against text compares characters
      {p.string_constant("10"), s, 0},      // trailing blanks of the variable ignored
      {l, p.real_constant(-0.5), -1},       // LONG against REAL as doubles
  };
  for (const auto& c : cases) {
    compare(v, c.left, c.right);
    EXPECT_EQ(v.comparison(), c.result) << std::hex << c.left << " " << c.right;
  }
}

TEST_F(ValuesTest, CompareUsesTheCollationFlagAndTable) {
  const Handle lower = p.string_constant("abc");
  const Handle upper = p.string_constant("ABC  ");
  compare(v, lower, upper);
  EXPECT_EQ(v.comparison(), 1);
  // This is a reference to the settings compare reads, so the changes below take effect on the
  // next call.
  NationalConfig& n = core().national();
  for (int ch = 'a'; ch <= 'z'; ++ch) n.collation[static_cast<std::size_t>(ch)] = static_cast<std::uint8_t>(ch - 32);
  compare(v, lower, upper);
  EXPECT_EQ(v.comparison(), 1);  // the table alone changes nothing
  n.collate = true;
  compare(v, lower, upper);
  EXPECT_EQ(v.comparison(), 0);
}

TEST_F(ValuesTest, CompareImmediatePopsTheLongTop) {
  // Last in, first out: 256 is compared first and is less, then 257 is equal. An immediate cut to
  // its low byte would be 1 and make both results wrong.
  v.push_long(257);
  v.push_long(256);
  compare_immediate(v, handle::long_top, 257);
  EXPECT_EQ(v.comparison(), -1);
  compare_immediate(v, handle::long_top, 257);
  EXPECT_EQ(v.comparison(), 0);
  EXPECT_TRUE(v.longs().empty());
}

TEST_F(ValuesTest, CompareWithTheArgumentOnTop) {
  const Handle s = p.variable(VarType::string(3));
  assign(v, p.string_constant("ABC"), s);
  const Handle t = p.variable(VarType::string(5));
  assign(v, p.string_constant("ABD"), t);
  // The record is built by hand, naming t and where its data lies. The comparison reads "ABD"
  // through it and pops it.
  v.push_argument(ArgumentRecord{static_cast<std::int32_t>(t), proc_module, ValueRef{data_space(proc_module), p.data_offset(t)}});
  compare(v, s, handle::argument_top);
  EXPECT_EQ(v.comparison(), -1);
  EXPECT_TRUE(v.arguments().empty());
}

// The comparison result keeps the sign while the truth stack gets only 0 or 1, so -2 gives -1 and
// 1. A REAL of -0.5 must not be cut to 0 first, and a text counts as zero when it is empty or all
// blanks.
TEST_F(ValuesTest, TestPushesWhetherTheSignIsNonZero) {
  struct Case {
    Handle h;
    int sign;
  };
  const Handle blank = p.variable(VarType::string(4));
  const Handle text = p.variable(VarType::string(4));
  assign(v, p.string_constant("  x"), text);
  const Case cases[] = {
      {p.byte_constant(0), 0},  {p.byte_constant(1), 1},       {p.byte_constant(255), 1},
      {p.short_constant(-2), -1}, {p.real_constant(-0.5), -1}, {p.decimal_constant(0), 0},
      {blank, 0},               {text, 1},                     {p.string_constant(""), 0},
  };
  for (const auto& c : cases) {
    test(v, c.h);
    EXPECT_EQ(v.comparison(), c.sign);
    EXPECT_EQ(v.pop_truth(), c.sign != 0 ? 1 : 0);
  }
  v.push_long(0);
  test(v, handle::long_top);
  EXPECT_EQ(v.pop_truth(), 0);
  EXPECT_TRUE(v.longs().empty());
}

// A text longer than 255 characters is tested as the class 12 text it
// converts to: its first 255 characters.
TEST_F(ValuesTest, TestOfALongTextLooksAtItsFirst255Characters) {
  struct Case {
    std::size_t mark;  // where the one non-blank is
    int sign;
  };
  // 254 is the index of the last character looked at, 255 the first one past it and 299 the end of
  // the record.
  for (const Case c : {Case{254, 1}, Case{255, 0}, Case{299, 0}}) {
    const Handle long_text = p.variable(VarType::group(300));  // a record of 300 bytes
    std::uint8_t* bytes = data_of(long_text);
    std::fill_n(bytes, 300, std::uint8_t{' '});
    bytes[c.mark] = 'x';
    test(v, long_text);
    EXPECT_EQ(v.comparison(), c.sign) << c.mark;
    EXPECT_EQ(v.pop_truth(), c.sign) << c.mark;
  }
}

TEST_F(ValuesTest, SubscriptNamesTheElement) {
  // A BYTE array of 30 over a STRING(30), as a Soundex routine reads a name.
  const Handle name = p.variable(VarType::string(30));
  assign(v, p.string_constant("SMITH"), name);
  const std::uint16_t bounds[] = {30};
  // The array takes the data offset of name, so element k is character k of the string, counted
  // from 1.
  const Handle chars = p.array_at(VarType::byte(), bounds, p.data_offset(name));
  const Handle k = p.variable(VarType::long_());
  const Handle c = p.variable(VarType::byte());
  assign_immediate(v, 2, k);
  const Handle subs[] = {k};
  // Pushes a record that points at the element; assign_from_argument then reads through it and
  // pops it.
  subscript(v, chars, subs);
  assign_from_argument(v, c);
  EXPECT_EQ(data_of(c)[0], 'M');
  // Written through the record kept on top, which stays there.
  subscript(v, chars, subs);
  assign_into_kept_argument(v, p.byte_constant('A'));
  EXPECT_EQ(v.arguments().size(), 1u);
  EXPECT_EQ(text_at(name).substr(0, 5), "SAITH");
  // The record popped above it is the source: element 5 into element 2.
  const Handle five[] = {p.short_constant(5)};
  subscript(v, chars, five);
  // Element 5 is the 'H' of "SAITH"; its record is on top and is popped, leaving the record of
  // element 2 as the destination.
  assign_argument_into_kept_argument(v);
  EXPECT_EQ(v.arguments().size(), 1u);
  EXPECT_EQ(text_at(name).substr(0, 5), "SHITH");
  v.pop_argument();
}

TEST_F(ValuesTest, SubscriptOfTwoDimensionsAndItsFailures) {
  const std::uint16_t bounds[] = {3, 4};
  const Handle grid = p.array(VarType::short_(), bounds);
  const Handle two[] = {p.short_constant(2), p.short_constant(3)};
  subscript(v, grid, two);
  assign_immediate(v, 77, handle::argument_top);
  // Row 2, column 3: (2 - 1) * 8 + (3 - 1) * 2 bytes into the array.
  EXPECT_EQ(le::get_i16(data_of(grid) + 12), 77);
  // One subscript is too few for two dimensions, 0 is below the first element and 5 is past the
  // bound of 4. A variable that is no array halts with a code of its own.
  const Handle one[] = {p.short_constant(1)};
  const Handle zero[] = {p.short_constant(0), p.short_constant(1)};
  const Handle past[] = {p.short_constant(1), p.short_constant(5)};
  const Handle scalar = p.variable(VarType::short_());
  EXPECT_HALTS(21, subscript(v, grid, one));
  EXPECT_HALTS(21, subscript(v, grid, zero));
  EXPECT_HALTS(21, subscript(v, grid, past));
  EXPECT_HALTS(1012, subscript(v, scalar, one));
}

TEST_F(ValuesTest, StringFunctions) {
  core().national().lower_letters += "\x84";
  core().national().upper_letters += "\x8E";
  const Handle s = p.variable(VarType::string(30));
  assign(v, p.string_constant("sm\x84th"), s);
  // The third argument is the width of the result: 7 takes two of the variable's trailing blanks
  // along, 2 cuts the text. Without it the whole text is used.
  upper_text(v, s, 7);
  EXPECT_EQ(pop_text(v), "SM\x8ETH  ");
  upper_text(v, p.string_constant("abc"));
  EXPECT_EQ(pop_text(v), "ABC");
  upper_text(v, s, 2);
  EXPECT_EQ(pop_text(v), "SM");
  // Counts the declared size of 30, not the five letters; a number is measured as its text,
  // "-1234" being five characters.
  text_length(v, s);
  EXPECT_EQ(v.pop_long(), 30);
  text_length(v, p.long_constant(-1234));
  EXPECT_EQ(v.pop_long(), 5);
  trimmed_length(v, s);
  EXPECT_EQ(v.pop_long(), 5);
  trimmed_length(v, p.variable(VarType::string(4)));
  EXPECT_EQ(v.pop_long(), 0);
  v.push_string(reinterpret_cast<const std::uint8_t*>("xy"), 2);
  const Handle t = p.variable(VarType::string(3));
  assign_from_string_top(v, t);
  EXPECT_EQ(text_at(t), "xy ");
}

// Opens a screen at row 5, column 10 with a picture field and a plain field of six characters. The
// two handles given to open bound the fields that belong to the screen, so count has to be created
// before status.
class ScreenFieldsTest : public ValuesTest {
 protected:
  ScreenFieldsTest() {
    pic = p.picture_constant(counter_picture(9));
    count = p.screen_picture_field({0x1F, 2, 3, 0, pic});
    status = p.screen_field({0x1E, 1, 3, 6});
    screen.open(proc_module, count, status, 5, 10);
  }
  // Reads n characters from the display, with r and c counted from 0; colours are left out.
  std::string row(int r, int c, int n) {
    std::string s;
    for (int k = 0; k < n; ++k) s += static_cast<char>(display().at(r, c + k).ch);
    return s;
  }
  Handle pic = 0, count = 0, status = 0;
};

TEST_F(ScreenFieldsTest, IncrementOfAPictureFieldShowsTheNextNumber) {
  // The field's row 2, column 3 on a screen at row 5, column 10: display
  // row 6, column 12 (0-based 5, 11).
  assign_immediate(v, 41, count);
  EXPECT_EQ(row(5, 11, 9), "       41");
  EXPECT_EQ(display().at(5, 11).attr, 0x1F);
  increment(v, count);
  EXPECT_EQ(row(5, 11, 9), "       42");
  // This picture shows zero as blanks, not as a "0".
  assign_immediate(v, 0, count);
  EXPECT_EQ(row(5, 11, 9), "         ");
}

// Counting on the screen without reading it between INCREMENTs shows, at
// every moment the display is read, what reading it after every INCREMENT
// shows: across each new digit, a picture too narrow for the count, a
// screen moved without a display write, another field written and a
// variable counted between.
TEST_F(ScreenFieldsTest, ACountShowsTheSameWhenTheDisplayIsReadSeldom) {
  const Handle narrow = p.screen_picture_field({0x1F, 3, 3, 0, p.picture_constant(counter_picture(2))});
  // narrow is created after status, so the range from count to narrow takes in status too and
  // write_status reaches the screen.
  screen.open(proc_module, count, narrow, 5, 10);
  const Handle records = p.variable(VarType::long_());
  enum Step { count_wide, count_narrow, count_records, move, write_status, look };
  std::vector<Step> script;
  // 1205 steps take the count past 9, 99 and 999, and the 130 below take the two-digit field past
  // 99.
  for (int i = 0; i < 1205; ++i) {
    script.push_back(count_wide);
    if (i % 10 == 0) script.push_back(count_records);  // a variable counted between
  }
  script.push_back(look);
  for (int i = 0; i < 130; ++i) script.push_back(count_narrow);
  script.push_back(look);
  for (int i = 0; i < 7; ++i) script.push_back(count_wide);
  script.push_back(move);
  for (int i = 0; i < 7; ++i) script.push_back(count_wide);
  script.push_back(write_status);
  for (int i = 0; i < 3; ++i) script.push_back(count_wide);
  auto run = [&](bool look_every_time) {
    // Puts the screen back in place, clears the display and zeroes both fields, so that the two
    // runs start alike. records is not reset, which does no harm as it is never shown.
    screen.open(proc_module, count, narrow, 5, 10);
    display().fill(0, 0, 24, 79, platform::Cell{});
    assign_immediate(v, 0, count);
    assign_immediate(v, 0, narrow);
    std::vector<std::string> seen;
    for (Step step : script) {
      if (step == count_wide) increment(v, count);
      if (step == count_narrow) increment(v, narrow);
      if (step == count_records) increment(v, records);
      if (step == move) screen.open(proc_module, count, narrow, 8, 12);  // no display write
      if (step == write_status) assign(v, p.string_constant("NEXT"), status);
      if (step == look || look_every_time) seen.push_back(display().picture());
    }
    seen.push_back(display().picture());
    return seen;
  };
  const std::vector<std::string> every = run(true);
  const std::vector<std::string> seldom = run(false);
  // The first run saw one picture per step, so index k of every matches step k of the script. The
  // pictures at the look steps and the final one are what the second run must have seen.
  std::vector<std::string> at_looks;
  std::size_t k = 0;
  for (Step step : script) {
    if (step == look) at_looks.push_back(every[k]);
    ++k;
  }
  at_looks.push_back(every.back());
  EXPECT_EQ(seldom, at_looks);
  // Moved: INCREMENT reads the field where it now is (blank) and goes on from there.
  EXPECT_EQ(row(8, 13, 9), "       10");
}

TEST_F(ScreenFieldsTest, ACountNotYetShownMakesTheDisplayChanged) {
  assign_immediate(v, 41, count);
  increment(v, count);
  // Taken after the first INCREMENT, so the rise must come from the second one alone, before any
  // cell is read.
  const std::uint64_t before = display().generation();
  increment(v, count);
  EXPECT_GT(display().generation(), before);
  EXPECT_EQ(row(5, 11, 9), "       43");
}

TEST_F(ScreenFieldsTest, PlainFieldShowsPaddedOrCutText) {
  assign(v, p.string_constant("CONVERTING"), status);
  EXPECT_EQ(row(4, 11, 8), "CONVER  ");
  // The two letters must also blank out the rest of the "CONVER" shown before.
  assign(v, p.string_constant("OK"), status);
  EXPECT_EQ(row(4, 11, 8), "OK      ");
  EXPECT_EQ(display().at(4, 11).attr, 0x1E);
}

TEST_F(ScreenFieldsTest, NothingHappensWithoutTheOpenScreen) {
  const platform::Display before = display();
  screen.close();
  assign(v, p.string_constant("CONVERTING"), status);
  assign_immediate(v, 41, count);
  increment(v, count);
  EXPECT_TRUE(display().at(4, 11) == before.at(4, 11));
  EXPECT_EQ(row(4, 11, 8), before.row_text(4).substr(11, 8));
  EXPECT_EQ(row(5, 11, 9), before.row_text(5).substr(11, 9));
  // A field of another screen: outside the open screen's fields.
  const Handle other = p.screen_field({0x07, 1, 1, 5});
  screen.open(proc_module, count, status, 5, 10);
  // other was created after status and so lies outside the range given to open; its place would
  // have been display row 4, column 9, counted from 0.
  assign(v, p.string_constant("HELLO"), other);
  EXPECT_EQ(row(4, 9, 5), before.row_text(4).substr(9, 5));
  v.set_screen_host(nullptr);
  assign(v, p.string_constant("X"), status);
  EXPECT_EQ(row(4, 11, 8), before.row_text(4).substr(11, 8));
}

TEST_F(ScreenFieldsTest, FieldsOfTheOtherKinds) {
  // Code 10: its length at entry offset 19; code 56: its picture handle at 13.
  std::vector<std::uint8_t> other(23, 0);
  other[0] = code::screen_field_other, other[entry::field_colour] = 0x07, other[entry::field_row] = 3;
  other[entry::field_col] = 1, other[entry::other_field_length] = 4;
  std::vector<std::uint8_t> second(15, 0);
  second[0] = code::screen_picture_field2, second[entry::field_colour] = 0x07, second[entry::field_row] = 4;
  second[entry::field_col] = 1;
  le::put16(second.data() + entry::field2_picture, pic);
  // Created before f56, which ends the range opened below, so this field belongs to the screen
  // too.
  const Handle f10 = p.raw_entry(other);
  const Handle f56 = p.raw_entry(second);
  screen.open(proc_module, count, f56, 5, 10);
  assign(v, p.string_constant("WXYZ!"), f10);
  EXPECT_EQ(row(6, 9, 5), "WXYZ ");
  assign_immediate(v, 7, f56);
  EXPECT_EQ(row(7, 9, 9), "        7");
  Descriptor d = v.decode(f56, Access::read);
  EXPECT_EQ(d.cls, cls::screen_picture);
  EXPECT_EQ(d.length, 9);
}

TEST_F(ScreenFieldsTest, AFieldOfSeveralRowsIsWrittenRowByRow) {
  // The field is six wide, so ten characters fill the first row and leave four for the second,
  // padded with two blanks.
  screen.rows = 2;
  assign(v, p.string_constant("ABCDEFGHIJ"), status);
  EXPECT_EQ(row(4, 11, 6), "ABCDEF");
  EXPECT_EQ(row(5, 11, 6), "GHIJ  ");
}

}  // namespace
}  // namespace kt::values
