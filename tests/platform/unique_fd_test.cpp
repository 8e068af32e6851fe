// UniqueFd: the descriptor it holds is closed exactly once, by whoever holds
// it last, and not at all once released.
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kt::platform {
namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int open_null() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(UniqueFd, ClosesWhenItGoesAndWhenReset) {
  int a = open_null();
  int b = open_null();
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  {
    UniqueFd fd(a);
    EXPECT_TRUE(fd);
    fd.reset(b);
    EXPECT_FALSE(is_open(a));
    EXPECT_EQ(fd.get(), b);
  }
  EXPECT_FALSE(is_open(b));
}

TEST(UniqueFd, MovedDescriptorIsClosedOnceByItsNewOwner) {
  int a = open_null();
  ASSERT_GE(a, 0);
  UniqueFd outer;
  {
    UniqueFd inner(a);
    outer = std::move(inner);
    EXPECT_FALSE(inner);
  }
  EXPECT_TRUE(is_open(a));
  EXPECT_EQ(outer.close(), 0);
  EXPECT_FALSE(is_open(a));
  EXPECT_FALSE(outer);
  EXPECT_EQ(outer.close(), 0);  // nothing held: nothing to close
}

TEST(UniqueFd, ReleasedDescriptorStaysOpen) {
  int a = open_null();
  ASSERT_GE(a, 0);
  { EXPECT_EQ(UniqueFd(a).release(), a); }
  EXPECT_TRUE(is_open(a));
  ::close(a);
}

}  // namespace
}  // namespace kt::platform
