// The text buffer of the conversions: bytes it shows but was never given
// read as 0, however it was used before.
#include <gtest/gtest.h>

#include <string>

#include "runtime/values/text.h"

namespace kt::values {
namespace {

TEST(TextBuf, BytesNeverWrittenReadAsZero) {
  TextBuf b;
  b.assign(view_of("abc"));
  b.resize(6);  // grown past what was written
  EXPECT_EQ(b.view().str(), std::string("abc\0\0\0", 6));
  b.clear();
  b.push_back('x');
  b.resize(4);  // written bytes keep their characters
  EXPECT_EQ(b.view().str(), std::string("xbc\0", 4));
  const std::uint8_t* all = b.data();
  for (std::size_t k = 6; k < TextBuf::capacity; ++k) ASSERT_EQ(all[k], 0) << k;
  b.resize(TextBuf::capacity + 5);
  EXPECT_EQ(b.size(), TextBuf::capacity);
}

}  // namespace
}  // namespace kt::values
