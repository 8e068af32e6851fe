// Key values: encodings byte for byte, their order, the blank rules, the
// upper-case and collation rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "keys/key_value.h"

namespace kt::keys {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace ft = files::ftype;

// CEN:NAME_KEY and CEN:COUNTY_KEY over a cut-down census record: the fields
// at their census offsets.
files::KeyDecl name_key() {
  // The last two numbers of a component are its offset and width in the record, as the Census
  // setters below confirm: last name at 52 for 15 bytes. Component order is sort order, so last
  // name outranks first name, then county, then date. The widths add up to 15 + 15 + 10 + 3 = 43
  // bytes.
  return {"NAME_KEY", 0x70, {{ft::string, 9, 52, 15}, {ft::string, 10, 67, 15}, {ft::string, 2, 2, 10},
                             {ft::decimal, 4, 27, 3}}};
}
files::KeyDecl county_key() {
  // The same four fields as the name key with the county moved to the front, so the length is
  // again 43 but entries group by county first.
  return {"COUNTY_KEY", 0x30, {{ft::string, 2, 2, 10}, {ft::string, 9, 52, 15}, {ft::string, 10, 67, 15},
                               {ft::decimal, 4, 27, 3}}};
}
files::KeyDecl sdx_key() {
  return {"SDX_KEY", 0x50, {{ft::string, 11, 82, 5}, {ft::string, 9, 52, 15}, {ft::string, 10, 67, 15}}};
}

// A record of 100 spaces, so a text field a test leaves unset is blank. The setters return the
// record itself and can be chained. The offsets must agree with the key declarations above.
struct Census {
  Bytes data = Bytes(100, ' ');
  Census& text(std::size_t at, std::size_t width, const std::string& s) {
    // Pads a short string with spaces to the full width and cuts a longer one, so leftovers of an
    // earlier call cannot remain in the field.
    for (std::size_t i = 0; i < width; ++i) data[at + i] = i < s.size() ? static_cast<std::uint8_t>(s[i]) : ' ';
    return *this;
  }
  Census& bytes(std::size_t at, Bytes b) {
    // Copies without a length check: at plus the number of bytes must stay within the 100 of the
    // record. The date takes bytes 27 to 29.
    std::copy(b.begin(), b.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
    return *this;
  }
  Census& last(const std::string& s) { return text(52, 15, s); }
  Census& first(const std::string& s) { return text(67, 15, s); }
  Census& county(const std::string& s) { return text(2, 10, s); }
  Census& soundex(const std::string& s) { return text(82, 5, s); }
  Census& date(Bytes b) { return bytes(27, b); }
};

// The output must have the key's full length before the coder fills it. The default configuration
// is a temporary that lives until the call's full expression ends, which is long enough because
// only bytes are returned.
Bytes build(const files::KeyDecl& key, const Bytes& record, const NationalConfig& nc = NationalConfig::defaults()) {
  Bytes out(key.length());
  KeyCoder(nc).build(key, record, out);
  return out;
}

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(KeyValue, NameKeyOfTheWorkedExample) {
  Census c;
  c.last("Smith").first("John").county("Adams").date({0x00, 0x18, 0x80});
  Bytes expect = text_bytes("SMITH          JOHN           ADAMS     ");
  // The date 01880 is stored as 00 18 80. Its encoding differs only in the top bit of the first
  // byte, which is set for a positive number so that it sorts above the negative ones.
  expect.insert(expect.end(), {0x80, 0x18, 0x80});
  ASSERT_EQ(expect.size(), 43u);
  EXPECT_EQ(build(name_key(), c.data), expect);
}

// One numeric component at offset 0 of the record.
Bytes encode_one(std::uint8_t type, Bytes stored) {
  // The width is taken from the stored bytes, so each test case fixes its own component size, and
  // the stored bytes serve as the whole record.
  files::KeyDecl key{"K", 0x10, {{type, 1, 0, static_cast<std::uint8_t>(stored.size())}}};
  return build(key, stored);
}

// Lowest byte first, as the record stores numbers: 256 in 4 bytes gives 00 01 00 00. Shifting
// makes the result independent of the byte order of the machine running the test.
Bytes le_bytes(std::uint64_t v, std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return b;
}
Bytes short_field(std::int16_t v) { return le_bytes(static_cast<std::uint16_t>(v), 2); }
Bytes long_field(std::int32_t v) { return le_bytes(static_cast<std::uint32_t>(v), 4); }
// Copies the bit pattern of the double instead of converting its value, so -0.0 keeps its sign
// bit.
Bytes real_field(double d) {
  std::uint64_t u;
  std::memcpy(&u, &d, 8);
  return le_bytes(u, 8);
}

// Integers turn to highest byte first with the sign bit flipped: SHORT -32768 is 0x8000 and
// becomes 00 00, the lowest possible value. A positive REAL also gets its sign bit flipped, while
// a negative one has all bits inverted: -1.0 is BF F0 00... and becomes 40 0F FF.... A negative
// DECIMAL is inverted too, 80 00 05 to 7F FF FA, because a larger magnitude must sort lower. BYTE
// stays as it is.
TEST(KeyValue, NumericEncodings) {
  struct Case {
    const char* what;
    std::uint8_t type;
    Bytes stored;
    Bytes encoded;
  } cases[] = {
      {"SHORT 1", ft::short_, short_field(1), {0x80, 0x01}},
      {"SHORT -1", ft::short_, short_field(-1), {0x7F, 0xFF}},
      {"SHORT -32768", ft::short_, short_field(-32768), {0x00, 0x00}},
      {"SHORT 32767", ft::short_, short_field(32767), {0xFF, 0xFF}},
      {"LONG 1", ft::long_, long_field(1), {0x80, 0x00, 0x00, 0x01}},
      {"LONG -2", ft::long_, long_field(-2), {0x7F, 0xFF, 0xFF, 0xFE}},
      {"REAL 1.0", ft::real, real_field(1.0), {0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
      {"REAL -1.0", ft::real, real_field(-1.0), {0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"DECIMAL -5", ft::decimal, {0x80, 0x00, 0x05}, {0x7F, 0xFF, 0xFA}},
      {"DECIMAL +0", ft::decimal, {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}},
      {"DECIMAL -0", ft::decimal, {0x80, 0x00, 0x00}, {0x7F, 0xFF, 0xFF}},
      {"BYTE 200", ft::byte, {200}, {0xC8}},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_one(c.type, c.stored), c.encoded) << c.what;
}

// Values listed in ascending order encode to strictly ascending bytes.
void expect_ascending(std::uint8_t type, const std::vector<Bytes>& stored) {
  // Comparing neighbours is enough, since the order is transitive. The comparison is strict, so
  // two values that encode alike fail as well.
  for (std::size_t i = 1; i < stored.size(); ++i)
    EXPECT_LT(compare_values(encode_one(type, stored[i - 1]), encode_one(type, stored[i])), 0)
        << "type " << int(type) << " item " << i;
}

TEST(KeyValue, EncodingsAscendAsTheirValues) {
  expect_ascending(ft::short_, {short_field(-32768), short_field(-1), short_field(0), short_field(1),
                                short_field(32767)});
  expect_ascending(ft::long_, {long_field(INT32_MIN), long_field(-70000), long_field(-1), long_field(0),
                               long_field(255), long_field(256), long_field(INT32_MAX)});
  expect_ascending(ft::real, {real_field(-2.0), real_field(-1.0), real_field(-0.5), real_field(-0.0),
                              real_field(0.0), real_field(0.5), real_field(1.0), real_field(1e300)});
  // DECIMAL(5,0): -123, -5, -0, +0, 5, 123, 99999
  expect_ascending(ft::decimal, {{0x80, 0x01, 0x23}, {0x80, 0x00, 0x05}, {0x80, 0x00, 0x00}, {0x00, 0x00, 0x00},
                                 {0x00, 0x00, 0x05}, {0x00, 0x01, 0x23}, {0x09, 0x99, 0x99}});
  expect_ascending(ft::byte, {{0}, {1}, {127}, {128}, {255}});
}

// A string is blank when only spaces stand before its end or its first zero byte; what follows the
// zero byte does not count. REAL treats both zeros as blank, but DECIMAL only +0.
TEST(KeyValue, BlankRulePerDataKind) {
  struct Case {
    const char* what;
    std::uint8_t type;
    Bytes stored;
    bool blank;
  } cases[] = {
      {"spaces", ft::string, text_bytes("    "), true},
      {"leading zero byte", ft::string, {0x00, 'A', 'B', 'C'}, true},
      {"spaces then zero byte", ft::string, {' ', ' ', 0x00, 'X'}, true},
      {"a letter", ft::string, text_bytes("  A "), false},
      {"BYTE 0", ft::byte, {0}, true},
      {"BYTE 1", ft::byte, {1}, false},
      {"SHORT 0", ft::short_, short_field(0), true},
      {"SHORT -1", ft::short_, short_field(-1), false},
      {"LONG 0", ft::long_, long_field(0), true},
      {"LONG 256", ft::long_, long_field(256), false},
      {"REAL 0.0", ft::real, real_field(0.0), true},
      {"REAL -0.0", ft::real, real_field(-0.0), true},
      {"REAL 1e-300", ft::real, real_field(1e-300), false},
      {"REAL -1.0", ft::real, real_field(-1.0), false},
      {"DECIMAL +0", ft::decimal, {0x00, 0x00, 0x00}, true},
      {"DECIMAL -0", ft::decimal, {0x80, 0x00, 0x00}, false},
      {"DECIMAL 1", ft::decimal, {0x00, 0x00, 0x01}, false},
  };
  for (const auto& c : cases) {
    files::KeyDecl key{"K", 0x10, {{c.type, 1, 0, static_cast<std::uint8_t>(c.stored.size())}}};
    // The rule is applied to the encoded value, not the stored one, so zero has to be recognised
    // in its encoded form: SHORT 0 arrives as 80 00.
    EXPECT_EQ(all_blank(key, build(key, c.stored)), c.blank) << c.what;
  }
}

TEST(KeyValue, BlankCountyKeyButNotBlankWithTheNameKeyFlagAside) {
  Census c;  // all blank text, census date 0
  // The record is filled with spaces, and three bytes of 0x20 are not a DECIMAL zero, so the date
  // must be zeroed before the key can count as blank.
  c.date({0x00, 0x00, 0x00});
  EXPECT_TRUE(all_blank(county_key(), build(county_key(), c.data)));
  EXPECT_TRUE(all_blank(name_key(), build(name_key(), c.data)));  // blank too; its flag keeps the entry
  // One component that is not blank is enough to make the whole key value not blank.
  c.date({0x00, 0x18, 0x80});
  EXPECT_FALSE(all_blank(county_key(), build(county_key(), c.data)));
}

TEST(KeyValue, UpperCaseFlagMakesLetterCaseEqual) {
  Census a, b;
  a.last("Smith").first("John");
  b.last("SMITH").first("JOHN");
  EXPECT_EQ(build(name_key(), a.data), build(name_key(), b.data));
  // Without the flag the lower-case spelling sorts after the upper-case ones.
  Census lower;
  // Equal soundex codes make the first component tie, so the last name decides. SMITH precedes
  // Smith at the second byte (0x4D against 0x6D), and Smith precedes smith at the first (0x53
  // against 0x73).
  a.soundex("S530");
  b.soundex("S530");
  lower.last("smith").first("John").soundex("S530");
  EXPECT_LT(compare_values(build(sdx_key(), b.data), build(sdx_key(), a.data)), 0);
  EXPECT_LT(compare_values(build(sdx_key(), a.data), build(sdx_key(), lower.data)), 0);
}

TEST(KeyValue, LetterListsReplaceTheDefaults) {
  NationalConfig nc = NationalConfig::defaults();
  // The two lists are paired by position: the fourth lower-case entry, 0x84, becomes the fourth
  // upper-case one, 0x8E. The z is in neither list and therefore stays lower case.
  nc.lower_letters = "abc\x84";
  nc.upper_letters = "ABC\x8E";
  files::KeyDecl key{"K", 0x20, {{ft::string, 1, 0, 5}}};
  EXPECT_EQ(build(key, text_bytes("abc\x84z"), nc), text_bytes("ABC\x8Ez"));
}

TEST(KeyValue, CollationRuleAppliesAfterUpperCasing) {
  NationalConfig nc = NationalConfig::defaults();
  nc.collate = true;
  // The letter a first becomes A and is then mapped to 0x5B, one above Z at 0x5A. With the steps
  // reversed, the table entry for A would not be applied to a lower-case a.
  nc.collation['A'] = 'Z' + 1;  // A ranks after Z
  files::KeyDecl upper{"K", 0x20, {{ft::string, 1, 0, 1}}};
  Bytes a = build(upper, text_bytes("a"), nc), z = build(upper, text_bytes("z"), nc);
  EXPECT_EQ(a, Bytes{'Z' + 1});
  EXPECT_GT(compare_values(a, z), 0);
  // The table applies whatever the key's flags; numbers are not collated.
  files::KeyDecl plain{"K", 0x10, {{ft::string, 1, 0, 1}, {ft::byte, 2, 1, 1}}};
  // Both components read the letter A, but only the string one goes through the table; the byte
  // one keeps 0x41.
  EXPECT_EQ(build(plain, text_bytes("AA"), nc), (Bytes{'Z' + 1, 'A'}));
}

// The value is compared first and the record number only on a tie: SAMA with record 9 still
// precedes SAME with record 1.
TEST(KeyValue, EntryOrderBreaksTiesByRecordNumber) {
  Bytes v = text_bytes("SAME");
  EXPECT_LT(compare_entries(v, 3, v, 7), 0);
  EXPECT_GT(compare_entries(v, 7, v, 3), 0);
  EXPECT_LT(compare_entries(text_bytes("SAMA"), 9, v, 1), 0);
  EXPECT_EQ(compare_values(v, v), 0);
}

TEST(KeyValue, ComponentBeyondTheRecordReadsZeros) {
  // The component covers offsets 2 to 5 of a record of 4 bytes, so the last two bytes lie outside
  // it and come out as zeros, not spaces.
  files::KeyDecl key{"K", 0x10, {{ft::string, 1, 2, 4}}};
  EXPECT_EQ(build(key, text_bytes("abcd")), (Bytes{'c', 'd', 0, 0}));
}

}  // namespace
}  // namespace kt::keys
