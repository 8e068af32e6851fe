// The national-language configuration: built-in letter lists and the
// replacement of the collation table and letter lists from a block.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/core/national.h"

namespace kt {
namespace {

// Bytes outside the letter lists, such as 0x84 and 0, pass through unchanged. The table starts as
// the identity, so each byte ranks by its own code.
TEST(National, DefaultsChangeOnlyTheAsciiLetters) {
  NationalConfig nc = NationalConfig::defaults();
  EXPECT_FALSE(nc.collate);
  EXPECT_EQ(nc.to_upper('a'), 'A');
  EXPECT_EQ(nc.to_upper('z'), 'Z');
  EXPECT_EQ(nc.to_upper('A'), 'A');
  EXPECT_EQ(nc.to_upper(0x84), 0x84);
  EXPECT_EQ(nc.to_upper(0), 0);
  EXPECT_EQ(nc.to_lower('Q'), 'q');
  EXPECT_EQ(nc.collation[0x41], 0x41);
}

TEST(National, BlockReplacesTableAndLists) {
  // Zero filling matters: the bytes after the three copied letters stay 0, so the old list does
  // not show through and c loses its upper-case partner.
  std::vector<std::uint8_t> block(national_block::size, 0);
  // The table takes the first 256 bytes of the block, here reversed so that byte 0 ranks as 255.
  for (std::size_t i = 0; i < 256; ++i) block[i] = static_cast<std::uint8_t>(255 - i);
  const std::string upper = "AB\x8E", lower = "ab\x84";
  std::copy(upper.begin(), upper.end(), block.begin() + national_block::upper_letters);
  std::copy(lower.begin(), lower.end(), block.begin() + national_block::lower_letters);
  NationalConfig nc = NationalConfig::defaults();
  nc.apply_block(block);
  EXPECT_EQ(nc.collation[0], 255);
  EXPECT_EQ(nc.to_upper(0x84), 0x8E);
  EXPECT_EQ(nc.to_upper('c'), 'c');  // no longer in the list
  EXPECT_FALSE(nc.collate);          // the loader decides
}

TEST(National, ShortBlockReplacesOnlyWhatItCovers) {
  // With 100 bytes only table entries 0 to 99 are replaced. Entry 100 keeps its identity value,
  // and the letter lists, which lie further on, keep their defaults.
  std::vector<std::uint8_t> block(100, 7);
  NationalConfig nc = NationalConfig::defaults();
  nc.apply_block(block);
  EXPECT_EQ(nc.collation[99], 7);
  EXPECT_EQ(nc.collation[100], 100);
  EXPECT_EQ(nc.to_upper('q'), 'Q');
}

// Months count from 1, not 0.
TEST(National, BuiltInTextsOfTheBlock) {
  const NationalConfig nc = NationalConfig::defaults();
  EXPECT_EQ(nc.short_month(1), "JAN");
  EXPECT_EQ(nc.short_month(12), "DEC");
  EXPECT_EQ(nc.month(9), "September");
  EXPECT_EQ(nc.am(), "AM");
  EXPECT_EQ(nc.pm(), "PM");
  EXPECT_EQ(nc.help_or_day_half(1), "Help file cannot be found");
  EXPECT_EQ(nc.critical_text(CriticalText::error_on_disk), "Error on disk ");
  EXPECT_EQ(nc.critical_text(CriticalText::fail_answer), "(F)ail   - Return error to program");
  EXPECT_EQ(std::string(nc.block.begin() + national_block::answer_letters,
                        nc.block.begin() + national_block::answer_letters + 4),
            "ARIF");
  EXPECT_EQ(nc.block[national_block::size - 1], 0);  // the texts end well inside their 89 bytes
}

TEST(National, TextsFollowTheLoadedBlock) {
  NationalConfig nc = NationalConfig::defaults();
  // Starts from a copy of the default block, so texts that are not overwritten, such as February,
  // must survive the reload.
  std::vector<std::uint8_t> block(nc.block.begin(), nc.block.end());
  const std::string jan = "ENE";
  const char texts[] = "a\0b\0c\0vorm\0nachm";
  // The explicit length keeps the embedded zero bytes; built from the pointer alone, the string
  // would end after the first a. The texts are found by counting terminators, and the fourth and
  // fifth are the day halves.
  const std::string ampm(texts, sizeof texts - 1);
  std::copy(jan.begin(), jan.end(), block.begin() + national_block::short_months);
  // Clears the whole field first, so that nachm is followed by a zero and no rest of the longer
  // default texts.
  std::fill_n(block.begin() + national_block::help_and_day_half, national_block::help_and_day_half_size, 0);
  std::copy(ampm.begin(), ampm.end(), block.begin() + national_block::help_and_day_half);
  // A field filled to its width keeps to it.
  std::fill_n(block.begin() + national_block::months, national_block::month_size, 'M');
  nc.apply_block(block);
  EXPECT_EQ(nc.short_month(1), "ENE");
  EXPECT_EQ(nc.month(1), std::string(13, 'M'));
  EXPECT_EQ(nc.month(2), "February");
  EXPECT_EQ(nc.am(), "vorm");
  EXPECT_EQ(nc.pm(), "nachm");
}

}  // namespace
}  // namespace kt
