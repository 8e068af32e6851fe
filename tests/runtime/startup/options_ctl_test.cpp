// OPTIONS.CTL: where it is found, the signature, whole and partial blocks.
#include "runtime/startup/options_ctl.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "runtime/values/compare.h"
#include "tests/runtime/startup/scratch.h"

namespace kt::startup {
namespace {

using testing::Scratch;
using testing::write_bytes;

// A block in which 'a' ranks with 'A', whose letter lists add e-acute
// (0x82) and E-acute (0x90), and whose first month is "Janvier".
std::vector<std::uint8_t> french_block() {
  // Starting from the built-in block keeps the bytes not set below valid, so a test sees just the
  // differences made here.
  NationalConfig n = NationalConfig::defaults();
  std::vector<std::uint8_t> b(n.block.begin(), n.block.end());
  // The collation table lies at the start of the block and is indexed by character code: entry 97
  // ('a') receives 65 ('A').
  for (int c = 'a'; c <= 'z'; ++c) b[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 32);
  // Upper and lower letters are paired by position. Both accented letters go to index 26 of their
  // lists, which is what makes to_upper(0x82) give 0x90.
  b[national_block::upper_letters + 26] = 0x90;
  b[national_block::lower_letters + 26] = 0x82;
  const std::string janvier = "Janvier";
  std::copy(janvier.begin(), janvier.end(), b.begin() + national_block::months);
  return b;
}

// Builds the file image: four signature bytes, then the block. The default for keep is the largest
// size_t, so nothing is cut unless a test asks for it.
std::vector<std::uint8_t> options_file(const std::vector<std::uint8_t>& block, std::size_t keep = ~std::size_t{0}) {
  std::vector<std::uint8_t> f(4 + block.size());
  std::copy(std::begin(options_signature), std::end(options_signature), f.begin());
  std::copy(block.begin(), block.end(), f.begin() + 4);
  if (keep < f.size()) f.resize(keep);
  return f;
}

// The scratch directory is declared first, so it is current before the other members are built and
// is left after they are destroyed.
struct OptionsCtlTest : ::testing::Test {
  Scratch dir;
  platform::DosFiles dos;
  NationalConfig national = NationalConfig::defaults();
  Environment env;
};

TEST_F(OptionsCtlTest, WholeFileReplacesTheBlockAndSwitchesCollationOn) {
  write_bytes(dir / "OPTIONS.CTL", options_file(french_block()));
  const OptionsLoad r = load_options(dos, env, national);
  EXPECT_EQ(r.path, "OPTIONS.CTL");
  // The count covers the block alone, without the four signature bytes: 1359 for a file of 1363.
  EXPECT_EQ(r.loaded, national_block::size);
  EXPECT_TRUE(national.collate);
  EXPECT_EQ(national.to_upper(0x82), 0x90);
  EXPECT_EQ(national.month(1), "Janvier");
  // 'abc' and 'ABC' now compare equal.
  const std::string a = "abc", b = "ABC";
  EXPECT_EQ(values::compare_strings(national, {reinterpret_cast<const std::uint8_t*>(a.data()), a.size()},
                                    {reinterpret_cast<const std::uint8_t*>(b.data()), b.size()}),
            0);
}

TEST_F(OptionsCtlTest, OneByteShortIsPartlyLoadedWithCollationOff) {
  // 1362 bytes: the signature and 1358 of the block.
  auto block = french_block();
  // Index 1357 is the 1358th byte of the block. With the signature before it, it is the last byte
  // of a 1362-byte file.
  block[national_block::size - 2] = 'X';  // the last byte loaded
  write_bytes(dir / "OPTIONS.CTL", options_file(block, 1362));
  const OptionsLoad r = load_options(dos, env, national);
  EXPECT_EQ(r.loaded, national_block::size - 1);
  EXPECT_FALSE(national.collate);
  EXPECT_EQ(national.collation['a'], 'A');  // the table is replaced all the same
  EXPECT_EQ(national.to_upper(0x82), 0x90);
  EXPECT_EQ(national.block[national_block::size - 2], 'X');
}

TEST_F(OptionsCtlTest, WrongSignatureOrTooShortChangesNothing) {
  const NationalConfig builtin = NationalConfig::defaults();
  auto wrong = options_file(french_block());
  wrong.push_back(0);  // 1364 bytes
  // One signature byte is altered while the length stays that of a whole file, so the refusal can
  // come from the signature alone.
  wrong[1] = 0xA6;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"wrong signature, 1363 bytes", std::vector<std::uint8_t>(wrong.begin(), wrong.begin() + 1363)},
      {"signature only", options_file({})},
      {"three bytes", {0x86, 0xA7, 0x00}},
      {"empty", {}},
  };
  for (const auto& c : cases) {
    write_bytes(dir / "OPTIONS.CTL", c.bytes);
    // A new configuration for each case, so a change made by one file cannot show up in the result
    // of the next.
    NationalConfig n = NationalConfig::defaults();
    load_options(dos, env, n);
    EXPECT_FALSE(n.collate) << c.name;
    EXPECT_EQ(n.block, builtin.block) << c.name;
  }
}

TEST_F(OptionsCtlTest, FoundThroughPathAndIgnoringCase) {
  const std::string empty = dir.mkdir("empty");
  const std::string second = dir.mkdir("second");
  const std::string third = dir.mkdir("third");
  write_bytes(second + "/options.ctl", options_file(french_block()));
  auto other = french_block();
  other[national_block::months] = 'Z';
  write_bytes(third + "/OPTIONS.CTL", options_file(other));
  // The search must pass over a directory that does not exist and one without the file, then stop
  // at the second although the third has a file too.
  env.set("PATH", "/nonexistent:" + empty + ":" + second + ":" + third);
  const OptionsLoad r = load_options(dos, env, national);
  // The path is the directory joined to the name searched for, not the spelling on disk, which is
  // lower case here.
  EXPECT_EQ(r.path, second + "/OPTIONS.CTL");
  EXPECT_EQ(national.month(1), "Janvier");  // the first directory that holds it
  EXPECT_TRUE(national.collate);
}

TEST_F(OptionsCtlTest, CurrentDirectoryComesBeforePath) {
  const std::string elsewhere = dir.mkdir("elsewhere");
  auto other = french_block();
  // The month in the PATH copy becomes "Zanvier", so the month read back tells which file was
  // loaded.
  other[national_block::months] = 'Z';
  write_bytes(elsewhere + "/OPTIONS.CTL", options_file(other));
  write_bytes(dir / "OPTIONS.CTL", options_file(french_block()));
  env.set("PATH", elsewhere);
  load_options(dos, env, national);
  EXPECT_EQ(national.month(1), "Janvier");
}

TEST_F(OptionsCtlTest, MissingFileLeavesTheBuiltInBlockAndTheDosError) {
  // The error is set beforehand to show that the failed search does not leave an error of its own
  // in its place.
  dos.set_last_error(33);
  env.set("PATH", dir.mkdir("bin"));
  const OptionsLoad r = load_options(dos, env, national);
  EXPECT_TRUE(r.path.empty());
  EXPECT_FALSE(national.collate);
  EXPECT_EQ(dos.last_error(), 33);
}

// Whatever is at the name in the current directory that is no regular file
// is passed over as absent, never opened (a FIFO would wait for a writer for
// ever), and the search goes on along PATH; a link to a regular file is
// followed, as the file is only read.
TEST_F(OptionsCtlTest, OnlyARegularFileCountsALinkToOneIsFollowed) {
  const std::string bin = dir.mkdir("bin");
  auto on_path = french_block();
  on_path[national_block::months] = 'P';
  write_bytes(bin + "/OPTIONS.CTL", options_file(on_path));
  const std::string kept = dir.mkdir("kept");
  write_bytes(kept + "/national.ctl", options_file(french_block()));
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    char month_initial;  // 'J' from the file here, 'P' from PATH
  };
  const std::vector<Case> cases = {
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, 'P'},
      {"a directory", [](const std::string& p) { std::filesystem::create_directory(p); }, 'P'},
      {"a dangling link", [](const std::string& p) { ASSERT_EQ(::symlink("nowhere.ctl", p.c_str()), 0); }, 'P'},
      {"a link to a FIFO",
       [&](const std::string& p) {
         ASSERT_EQ(::mkfifo((kept + "/pipe").c_str(), 0644), 0);
         ASSERT_EQ(::symlink((kept + "/pipe").c_str(), p.c_str()), 0);
       },
       'P'},
      {"a link to a regular file",
       [&](const std::string& p) { ASSERT_EQ(::symlink((kept + "/national.ctl").c_str(), p.c_str()), 0); }, 'J'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string here = dir / "OPTIONS.CTL";
    std::filesystem::remove_all(here);
    std::filesystem::remove(kept + "/pipe");
    c.make(here);
    NationalConfig n = NationalConfig::defaults();
    env.set("PATH", bin);
    const OptionsLoad r = load_options(dos, env, n);
    EXPECT_EQ(r.path, c.month_initial == 'P' ? bin + "/OPTIONS.CTL" : "OPTIONS.CTL");
    EXPECT_EQ(n.month(1)[0], c.month_initial);
    EXPECT_TRUE(n.collate);
  }
  // And on PATH: a FIFO there is passed over like one here.
  std::filesystem::remove_all(dir / "OPTIONS.CTL");
  std::filesystem::remove(bin + "/OPTIONS.CTL");
  ASSERT_EQ(::mkfifo((bin + "/OPTIONS.CTL").c_str(), 0644), 0);
  NationalConfig n = NationalConfig::defaults();
  const OptionsLoad r = load_options(dos, env, n);
  EXPECT_TRUE(r.path.empty());
  EXPECT_FALSE(n.collate);
}

}  // namespace
}  // namespace kt::startup
