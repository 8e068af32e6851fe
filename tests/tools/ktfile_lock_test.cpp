// ktfile and the converters on one installation: ktfile reads under the
// directory's lock held shared, the converters hold it exclusive. Each case
// holds the lock in one mode (as another process would: a descriptor of its
// own) and looks at what the other side does.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "converters/common/installation_lock.h"
#include "platform/directory_lock.h"
#include "tests/tools/ktfile_fixture.h"

namespace kt::ktfile::testing {
namespace {

using Mode = platform::DirectoryLock::Mode;
using Use = converters::InstallationLock::Use;

const std::string converting = "uplift67 or uplift60 is converting ";

// Every command that reads, each refused at once while a conversion holds
// the lock and each let through beside another reader.
TEST(KtfileLock, EveryCommandWaitsForNoConversionAndReadsBesideReaders) {
  Fixture fx;
  fx.write();
  const std::vector<std::vector<std::string>> commands = {
      {"schema", fx.path("TEST.DAT")}, {"records", fx.path("TEST.DAT")}, {"keys", fx.path("TEST.DAT"), "NAME_KEY"},
      {"verify", fx.dir},              {"verify", fx.path("TEST.DAT")},  {"check", fx.dir},
  };
  struct Case {
    Mode held;
    bool refused;
  };
  for (Case c : {Case{Mode::exclusive, true}, Case{Mode::shared, false}}) {
    platform::DirectoryLock other;
    ASSERT_EQ(other.acquire(fx.dir, c.held), platform::DirectoryLock::Result::held);
    for (const auto& args : commands) {
      Result r = ktfile(args);
      if (c.refused) {
        EXPECT_EQ(r.code, exit_busy) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
        EXPECT_EQ(r.err, "ktfile: " + converting + fx.dir + "; try again when it has finished, or use --wait SECONDS\n")
            << args[0];
      } else {
        EXPECT_NE(r.code, exit_busy) << args[0] << r.err;
        EXPECT_EQ(r.err.find(converting), std::string::npos) << args[0];
      }
    }
  }
}

TEST(KtfileLock, WaitGivesUpWhenTheConversionGoesOnAndReadsOnceItEnds) {
  Fixture fx;
  fx.write();
  auto other = std::make_unique<platform::DirectoryLock>();
  ASSERT_EQ(other->acquire(fx.dir, Mode::exclusive), platform::DirectoryLock::Result::held);
  Result gave_up = ktfile({"--wait", "0.2", "schema", fx.path("TEST.DAT")});
  EXPECT_EQ(gave_up.code, exit_busy);
  EXPECT_NE(gave_up.err.find("still converting " + fx.dir + " at the end of the wait"), std::string::npos) << gave_up.err;
  std::thread end([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    other.reset();
  });
  Result r = ktfile({"schema", fx.path("TEST.DAT"), "--wait=600"});
  end.join();
  EXPECT_EQ(r.code, exit_ok) << r.err;
  EXPECT_NE(r.out.find("NAME_KEY"), std::string::npos);
  for (const char* bad : {"soon", "-1", "", "5s"})
    EXPECT_EQ(ktfile({"--wait", bad, "schema", fx.path("TEST.DAT")}).code, exit_usage) << bad;
}

// A converter started while ktfile reads names ktfile; one started beside a
// conversion keeps its own message. Both are refused, nothing held.
TEST(KtfileLock, ConverterRefusedNamesWhatHoldsTheLock) {
  Fixture fx;
  struct Case {
    Mode held;
    std::string says;
  };
  for (const Case& c : {Case{Mode::shared, "uplift67: ktfile is reading " + fx.dir + ": nothing was changed."},
                        Case{Mode::exclusive, "uplift67: another conversion is running in " + fx.dir}}) {
    platform::DirectoryLock other;
    ASSERT_EQ(other.acquire(fx.dir, c.held), platform::DirectoryLock::Result::held);
    converters::InstallationLock lock;
    EXPECT_FALSE(lock.acquire(fx.dir, Use::convert, "uplift67"));
    EXPECT_TRUE(lock.busy());
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(lock.message().rfind(c.says, 0), 0u) << lock.message();
  }
  converters::InstallationLock free;
  EXPECT_TRUE(free.acquire(fx.dir, Use::convert, "uplift67"));
}

}  // namespace
}  // namespace kt::ktfile::testing
