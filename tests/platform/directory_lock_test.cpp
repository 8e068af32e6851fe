// The lock on a directory: exclusive against everything, shared against
// exclusive only, dropped on release, and no file left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <string>

#include "platform/directory_lock.h"

namespace kt::platform {
namespace {

using Mode = DirectoryLock::Mode;
using Result = DirectoryLock::Result;

class DirectoryLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/dlXXXXXX";
    dir = ::mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir;
};

// Locks on two open descriptions conflict as they would between processes.
TEST_F(DirectoryLockTest, ModesConflictAsTheyShould) {
  struct Case {
    Mode first, second;
    Result want;
  };
  for (Case c : {Case{Mode::exclusive, Mode::exclusive, Result::busy}, Case{Mode::exclusive, Mode::shared, Result::busy},
                 Case{Mode::shared, Mode::exclusive, Result::busy_shared},
                 Case{Mode::shared, Mode::shared, Result::held}}) {
    DirectoryLock a, b;
    ASSERT_EQ(a.acquire(dir, c.first), Result::held);
    EXPECT_EQ(b.acquire(dir, c.second), c.want);
    EXPECT_EQ(b.held(), c.want == Result::held);
  }
}

// Waiting: a lock that stays busy is given up after the wait, with the same
// answer as without one; one released meanwhile is taken.
TEST_F(DirectoryLockTest, WaitingGivesUpOrTakesTheReleasedLock) {
  DirectoryLock a, b;
  ASSERT_EQ(a.acquire(dir, Mode::exclusive), Result::held);
  EXPECT_EQ(b.acquire_waiting(dir, Mode::shared, 250), Result::busy);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    a.release();
  });
  // Bounded generously: the release comes long before.
  EXPECT_EQ(b.acquire_waiting(dir, Mode::shared, 60'000), Result::held);
  release.join();
}

TEST_F(DirectoryLockTest, ReleaseLetsTheNextOneIn) {
  DirectoryLock a, b;
  ASSERT_EQ(a.acquire(dir, Mode::exclusive), Result::held);
  a.release();
  EXPECT_EQ(b.acquire(dir, Mode::exclusive), Result::held);
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(DirectoryLockTest, MissingDirectoryFailsWithItsError) {
  DirectoryLock a;
  EXPECT_EQ(a.acquire(dir + "/none", Mode::exclusive), Result::failed);
  EXPECT_EQ(a.error(), ENOENT);
}

}  // namespace
}  // namespace kt::platform
