// The national-language configuration: built-in letter lists and the
// replacement of the collation table and letter lists from a block.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/core/national.h"

namespace kt {
namespace {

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
  std::vector<std::uint8_t> block(national_block::size, 0);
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
  std::vector<std::uint8_t> block(100, 7);
  NationalConfig nc = NationalConfig::defaults();
  nc.apply_block(block);
  EXPECT_EQ(nc.collation[99], 7);
  EXPECT_EQ(nc.collation[100], 100);
  EXPECT_EQ(nc.to_upper('q'), 'Q');
}

}  // namespace
}  // namespace kt
