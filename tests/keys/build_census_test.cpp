// BUILD over a version-7 census file made by CREATE and APPEND: the unique
// sequence key reports its duplicates, and the keys without blank entries
// leave out a record whose key fields are all blank or zero.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "converters/common/declarations_census.h"
#include "files/key_format.h"
#include "keys/build.h"
#include "tests/files/harness.h"

namespace kt::keys {
namespace {

using files::testing::Harness;

// Writes text into the field with this label, padding with spaces up to the field's length and
// cutting off what is longer. A label that matches no field changes nothing.
void put(files::FileVar& f, const char* label, const std::string& text) {
  for (const auto& fd : f.decl().fields)
    if (fd.label == label)
      for (std::size_t i = 0; i < fd.length; ++i)
        f.record[fd.offset + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{' '};
}

// Copies the bytes as given, with no padding and no check against the field's length, so the
// caller must pass exactly as many as the field holds.
void put_bytes(files::FileVar& f, const char* label, std::initializer_list<std::uint8_t> bytes) {
  for (const auto& fd : f.decl().fields)
    if (fd.label == label) std::copy(bytes.begin(), bytes.end(), f.record.begin() + fd.offset);
}

// A CNW record: SEQUENCE as a little-endian double, CENSUS_DATE 1880 or zero.
void census_record(files::FileVar& f, double sequence, const std::string& last, bool dated) {
  // Spaces make the text fields blank, but a space is 0x20 and not zero, so the numeric fields
  // need their own bytes below.
  std::fill(f.record.begin(), f.record.end(), std::uint8_t{' '});
  std::uint64_t bits = 0;
  std::memcpy(&bits, &sequence, sizeof bits);
  // Shifting the bit pattern fixes the byte order whatever the host's own is: 1.0 is
  // 0x3FF0000000000000, so the field gets six zero bytes, then F0 and 3F.
  for (const auto& fd : f.decl().fields)
    if (fd.label == "SEQUENCE")
      for (int b = 0; b < 8; ++b) f.record[fd.offset + b] = static_cast<std::uint8_t>(bits >> (8 * b));
  if (dated) {
    // Two decimal digits a byte, high digits first: 00 18 80 reads 001880.
    put_bytes(f, "CENSUS_DATE", {0x00, 0x18, 0x80});
  } else {
    put_bytes(f, "CENSUS_DATE", {0x00, 0x00, 0x00});
  }
  for (const char* label : {"YRS_MARRIED", "NUM_CHILDREN", "NUM_LIVING"}) put_bytes(f, label, {0});
  for (const char* label : {"PROPERTY", "PERSONAL"}) put_bytes(f, label, {0, 0, 0, 0});
  for (const char* label : {"IMM_YEAR", "YEAR_NATUR"}) put_bytes(f, label, {0, 0, 0});
  // With no last name the text fields stay blank, which together with the zeros above makes the
  // record blank for the keys on those fields.
  if (!last.empty()) {
    put(f, "LAST_NAME", last);
    put(f, "FIRST_NAME", "John");
    put(f, "COUNTY", "Adams");
    put(f, "SOUNDEX", "S530");
  }
  std::fill(f.memo.begin(), f.memo.end(), std::uint8_t{' '});
}

// Reads the count from the key file's header on disk, not from the open file variable.
std::uint32_t entries(const Harness& h, const std::string& ext) {
  return files::KeyHeader::decode(files::testing::read_bytes(h.path("CENSUS." + ext))).entry_count;
}

TEST(BuildCensus, SequenceDuplicatesAndBlankRecords) {
  Harness h;
  files::FileVar* f = h.file(converters::CNW(), "CENSUS");
  h.engine->CREATE(*f);
  ASSERT_EQ(h.core->error_code(), 0);
  census_record(*f, 1.0, "Smith", true);
  h.engine->APPEND(*f);
  // Same SEQUENCE as record 1, which is what makes the pair a duplicate for the third key.
  census_record(*f, 1.0, "SMITH", true);
  h.engine->APPEND(*f);
  // Still has SEQUENCE 2.0, so the sequence key sees a filled field and takes this record.
  census_record(*f, 2.0, "", false);
  h.engine->APPEND(*f);
  ASSERT_EQ(h.core->error_code(), 0);

  // 40 is the code for duplicates found; the key files are complete all the same, as the counts
  // below show.
  EXPECT_EQ(Builder(*h.engine).BUILD(*f), 40);
  std::string want = "The Following record numbers are duplicates for:\r\n" + f->keys[2].path +
                     "\r\n\r\nRECORD NUMBER: 1\r\nRECORD NUMBER: 2\r\n";
  auto report = files::testing::read_bytes(h.path("CENSUS.BLD"));
  EXPECT_EQ(std::string(report.begin(), report.end()), want);
  EXPECT_EQ(entries(h, "K01"), 3u);  // NAME_KEY takes blank records
  EXPECT_EQ(entries(h, "K02"), 2u);  // COUNTY_KEY does not
  // Both records with SEQUENCE 1.0 keep their entries, and record 3 adds the third.
  EXPECT_EQ(entries(h, "K03"), 3u);
  EXPECT_EQ(entries(h, "K04"), 2u);
  EXPECT_EQ(entries(h, "K05"), 3u);
}

}  // namespace
}  // namespace kt::keys
