// The data file header and descriptor area, byte by byte, and the figures of
// the profile and data-profile declarations.
#include <gtest/gtest.h>

#include "converters/common/declarations_profile.h"
#include "runtime/core/little_endian.h"
#include "files/data_format.h"

namespace kt::files {
namespace {

// Gives the numeric members differing values, so two members written to each other's place would
// show up.
TEST(DataHeader, EncodesEveryFieldAtItsOffset) {
  DataHeader h;
  h.attributes = 0x00A8;
  h.key_count = 6;
  // Four different bytes reveal the byte order: the lowest, 0x04, must land at offset 5 and the
  // highest, 0x01, at offset 8.
  h.record_count = 0x01020304;
  h.deleted_count = 7;
  h.field_count = 62;
  h.text_count = 1;
  h.dimension_count = 2;
  h.record_length = 283;
  h.data_offset = 2017;
  h.last_record = 9;
  h.first_record = 1;
  h.free_head = 5;
  h.prefix = "CEN";
  h.memo_length = 200;
  h.memo_width = 3;
  h.recovery = 0x11;
  h.change_time = 0x22;
  h.change_date = 0x33;
  // Filled with 0xEE so that a byte the encoder leaves untouched does not pass for a zero or a
  // blank.
  std::vector<std::uint8_t> b(DataHeader::size, 0xEE);
  h.encode(b);
  EXPECT_EQ(b[0], 0x43);
  EXPECT_EQ(b[1], 0x33);
  EXPECT_EQ(le::get16(b, 2), 0x00A8);
  EXPECT_EQ(b[4], 6);
  EXPECT_EQ(b[5], 0x04);
  EXPECT_EQ(b[8], 0x01);
  EXPECT_EQ(le::get32(b, 9), 7u);
  EXPECT_EQ(le::get16(b, 13), 62);
  EXPECT_EQ(le::get16(b, 15), 1);
  EXPECT_EQ(le::get16(b, 17), 2);
  EXPECT_EQ(le::get16(b, 19), 283);
  EXPECT_EQ(le::get32(b, 21), 2017u);
  EXPECT_EQ(le::get32(b, 25), 9u);
  EXPECT_EQ(le::get32(b, 29), 1u);
  EXPECT_EQ(le::get32(b, 33), 5u);
  // The two labels were not set above, so these are the defaults of DataHeader, padded with blanks
  // to 12 characters.
  EXPECT_EQ(le::get_text(b, 37, 12), "RECORD      ");
  EXPECT_EQ(le::get_text(b, 49, 12), "REMARKS     ");
  EXPECT_EQ(le::get_text(b, 61, 3), "CEN");
  EXPECT_EQ(le::get_text(b, 64, 3), "   ");
  EXPECT_EQ(le::get16(b, 67), 200);
  EXPECT_EQ(le::get16(b, 69), 3);
  EXPECT_EQ(le::get32(b, 71), 0x11u);
  EXPECT_EQ(le::get32(b, 75), 0x22u);
  EXPECT_EQ(le::get32(b, 79), 0x33u);
  // The last two bytes are written as zero and close the header at 83 + 2 = 85 bytes.
  EXPECT_EQ(le::get16(b, 83), 0);

  // Decoding the same bytes must give back the values. Four members stand for the round trip here,
  // among them a 32-bit count, the text prefix and a 16-bit width.
  DataHeader back = DataHeader::decode(b);
  EXPECT_EQ(back.record_count, h.record_count);
  EXPECT_EQ(back.data_offset, h.data_offset);
  EXPECT_EQ(back.prefix, "CEN");
  EXPECT_EQ(back.memo_width, 3);
}

TEST(DescriptorArea, FieldAndKeyDescriptorsByteByByte) {
  FileDecl d = converters::PRS();
  auto area = descriptor_area(d);
  // Two fields of 27 bytes and two keys of 25 bytes, each key having one component (19 + 6): 54 +
  // 50 = 104.
  ASSERT_EQ(area.size(), 104u);
  // Field 2: STRING "PRS:DESC" at offset 8, length 25.
  std::span<const std::uint8_t> f2(area.data() + 27, 27);
  EXPECT_EQ(f2[0], ftype::string);
  // The label carries the file's prefix and a colon and is padded with blanks to 16 characters.
  EXPECT_EQ(le::get_text(f2, 1, 16), "PRS:DESC        ");
  EXPECT_EQ(le::get16(f2, 17), 8);
  EXPECT_EQ(le::get16(f2, 19), 25);
  for (std::size_t i = 21; i < 27; ++i) EXPECT_EQ(f2[i], 0) << i;
  // Key 2: one component, "PRS:DESC_KEY", attribute 0x60, length 25,
  // component (3, field 2, offset 8, length 25).
  std::span<const std::uint8_t> k2(area.data() + 54 + 25, 25);
  // The key's fixed part is 19 bytes: component count, 16 characters of label, attribute and
  // length. The component's 6 bytes follow from offset 19.
  EXPECT_EQ(k2[0], 1);
  EXPECT_EQ(le::get_text(k2, 1, 16), "PRS:DESC_KEY    ");
  EXPECT_EQ(k2[17], 0x60);
  EXPECT_EQ(k2[18], 25);
  EXPECT_EQ(k2[19], 3);
  // Field numbers count from 1, so 2 means the descriptor checked above, fields[1] in the
  // declaration.
  EXPECT_EQ(le::get16(k2, 20), 2);
  EXPECT_EQ(le::get16(k2, 22), 8);
  EXPECT_EQ(k2[24], 25);
}

// Shows that the declaration's image and the area differ for text entries: the area adds a closing
// 0 byte and counts it in the length word.
TEST(DescriptorArea, TextEntryGainsAByteAndMovesTheDataOffset) {
  FileDecl d;
  d.prefix = "TXT";
  d.fields = {{ftype::string, "A", 0, 4}};
  // Taken before the text entry is added, as the base for the comparison at the end.
  std::uint32_t without = data_offset_of(d);
  d.text_entries = {"HELLO"};
  auto image = descriptor_image(d);
  auto area = descriptor_area(d);
  ASSERT_EQ(image.size(), 27u + 7u);  // length word and five characters
  ASSERT_EQ(area.size(), 27u + 8u);   // length word 6, five characters, a 0 byte
  EXPECT_EQ(le::get16(area, 27), 6);
  EXPECT_EQ(le::get_text(area, 29, 5), "HELLO");
  EXPECT_EQ(area[34], 0);
  // The offset grows by the 8 bytes of the area, not the 7 of the image; otherwise records would
  // start one byte too early.
  EXPECT_EQ(data_offset_of(d), without + 8u);
}

// One declaration's expected figures. The name labels the test and can differ from the prefix:
// PRD60 builds a declaration whose prefix is PRD.
struct DeclFigures {
  const char* name;
  FileDecl (*make)();
  std::string prefix;
  std::size_t fields, keys;
  std::uint16_t record_length;
  std::size_t area;
  std::uint32_t data_offset;
};

void PrintTo(const DeclFigures& f, std::ostream* os) { *os << f.name; }

class ProfileDeclarations : public ::testing::TestWithParam<DeclFigures> {};

TEST_P(ProfileDeclarations, MatchTheirFigures) {
  const auto& p = GetParam();
  FileDecl d = p.make();
  EXPECT_EQ(d.prefix, p.prefix);
  EXPECT_EQ(d.attributes, 0x0080);
  EXPECT_EQ(d.fields.size(), p.fields);
  EXPECT_EQ(d.keys.size(), p.keys);
  EXPECT_EQ(d.record_length(), p.record_length);
  EXPECT_EQ(descriptor_area(d).size(), p.area);
  // The data offset is the area plus the 85-byte header, for example 108 + 85 = 193 for PFD.
  EXPECT_EQ(data_offset_of(d), p.data_offset);
  EXPECT_FALSE(d.memo_length.has_value());
  // PFS and PFD have no keys, so for them this loop checks nothing and the key count above carries
  // the test.
  for (const auto& k : d.keys) {
    EXPECT_EQ(k.attr, 0x60);
    EXPECT_FALSE(k.is_index());
  }
}

// PRD shows the sums: 3 * 27 + 2 * 25 = 131 for the area and 131 + 85 = 216 for the offset. Its
// fields end at 33 + 4 = 37, and the record length is 5 more, 42.
INSTANTIATE_TEST_SUITE_P(
    All, ProfileDeclarations,
    ::testing::Values(DeclFigures{"PFS", converters::PFS, "PFS", 2, 0, 32, 54, 139},
                      DeclFigures{"PFD", converters::PFD, "PFD", 4, 0, 68, 108, 193},
                      DeclFigures{"PRS", converters::PRS, "PRS", 2, 2, 38, 104, 189},
                      DeclFigures{"PRD", converters::PRD, "PRD", 3, 2, 42, 131, 216},
                      DeclFigures{"PRD60", converters::PRD60, "PRD", 2, 2, 38, 104, 189}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ProfileDeclarations, FieldsAndKeyComponents) {
  FileDecl pfd = converters::PFD();
  EXPECT_EQ(pfd.fields[3].label, "OPENED");
  EXPECT_EQ(pfd.fields[3].type, ftype::byte);
  EXPECT_EQ(pfd.fields[3].offset, 62);
  FileDecl prd = converters::PRD();
  EXPECT_EQ(prd.fields[2].label, "SEQUENCE");
  EXPECT_EQ(prd.fields[2].type, ftype::long_);
  // SEQUENCE follows the 8 + 25 = 33 bytes before it without a gap.
  EXPECT_EQ(prd.fields[2].offset, 33);
  EXPECT_EQ(prd.fields[2].length, 4);
  ASSERT_EQ(prd.keys[0].components.size(), 1u);
  const auto& c = prd.keys[1].components[0];
  EXPECT_EQ(prd.keys[1].label, "DESC_KEY");
  EXPECT_EQ(c.type, ftype::string);
  EXPECT_EQ(c.field, 2);
  EXPECT_EQ(c.offset, 8);
  EXPECT_EQ(c.length, 25);
  EXPECT_EQ(prd.keys[0].length(), 8);
  // UPLIFT60's PRD carries the version-6 fields under its own prefix.
  auto a = descriptor_area(converters::PRD60());
  EXPECT_EQ(le::get_text(a, 1, 16), "PRD:DATA_FILE   ");
}

}  // namespace
}  // namespace kt::files
