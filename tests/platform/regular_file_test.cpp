#include "platform/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace kt::platform {
namespace {

class RegularFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kt_regular_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::ofstream(dir_ + "/FILE.DAT") << "0123456789";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

// Only a regular file opens; a link to one, a link to nothing, a FIFO and a
// directory do not, each at once (a FIFO with no writer would block an open).
TEST_F(RegularFile, OnlyARegularFileOpens) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
  };
  const Case cases[] = {
      {"link to a file", [&](const std::string& p) { ASSERT_EQ(::symlink((dir_ + "/FILE.DAT").c_str(), p.c_str()), 0); }},
      {"dangling link", [&](const std::string& p) { ASSERT_EQ(::symlink((dir_ + "/NONE").c_str(), p.c_str()), 0); }},
      {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"directory", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }},
  };
  for (const Case& c : cases) {
    const std::string path = dir_ + "/" + c.name;
    c.make(path);
    errno = 0;
    EXPECT_FALSE(open_regular_for_reading(path)) << c.name;
    EXPECT_NE(errno, 0) << c.name;
  }
  const UniqueFd fd = open_regular_for_reading(dir_ + "/FILE.DAT");
  ASSERT_TRUE(fd);
  char buf[4] = {};
  ASSERT_TRUE(read_fully_at(fd.get(), 6, buf, 4));
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_FALSE(read_fully_at(fd.get(), 8, buf, 4)) << "the file ends first";
}

}  // namespace
}  // namespace kt::platform
