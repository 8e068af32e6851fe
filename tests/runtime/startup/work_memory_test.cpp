// The work-memory pools: their configuration, swap files that leave nothing
// behind, and their figures.
#include "runtime/startup/work_memory.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/runtime/startup/scratch.h"

namespace kt::startup {
namespace {

using testing::Scratch;

// The form is directory, size in KB and an optional kind. A missing kind becomes D and a
// lower-case one is raised, so "/tmp,64,d" gives D.
TEST(WorkMemoryConfig, DirectorySizeAndKind) {
  struct Case {
    const char* value;
    bool valid;
    const char* dir;
    unsigned long kb;
    char kind;
  };
  const Case cases[] = {
      {"C:\\TEMP,512", true, "C:\\TEMP", 512, 'D'},
      {"/tmp,64,M", true, "/tmp", 64, 'M'},
      {"/tmp,64,d", true, "/tmp", 64, 'D'},
      {"MEMORY,128", true, "MEMORY", 128, 'D'},
      {"/tmp", false, "", 0, 0},
      {",64", false, "", 0, 0},
      {"/tmp,", false, "", 0, 0},
      {"/tmp,6x", false, "", 0, 0},
      {"/tmp,64,Q", false, "", 0, 0},
      {"/tmp,64,MD", false, "", 0, 0},
  };
  for (const auto& c : cases) {
    const auto p = parse_pool(c.value);
    ASSERT_EQ(p.has_value(), c.valid) << c.value;
    // A refused value has no fields, and the last three columns of its row are fillers.
    if (!p) continue;
    EXPECT_EQ(p->directory, c.dir);
    EXPECT_EQ(p->size_kb, c.kb);
    EXPECT_EQ(p->kind, c.kind);
  }
  EXPECT_FALSE(parse_pool(std::string(81, 'd') + ",64").has_value());
}

// Counts the names in the directory. An open file that has been unlinked is not among them.
std::size_t entries(const std::string& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

TEST(WorkMemoryPools, SwapFilesAreUnlinkedAtOnceAndFiguresAddUp) {
  Scratch dir;
  const std::string swap = dir.mkdir("swap");
  platform::DosFiles dos;
  Environment env;
  env.set("VRDVM0", swap + ",64");
  // The name "memory" puts the pool in RAM, though no kind is given. VRDVM4 below gets there by
  // its kind M, despite naming a real directory.
  env.set("VRDVM1", "memory,32");
  env.set("VRDVM2", dir.path() + "/missing,16");  // left unused
  env.set("VRDVM3", "nonsense");
  env.set("VRDVM4", swap + ",8,M");
  WorkMemory wm;
  wm.create(dos, env, 1234);
  // The missing directory and the unreadable value are passed over without ending the search, so
  // variables 0, 1 and 4 make the three pools.
  ASSERT_EQ(wm.pools().size(), 3u);
  EXPECT_EQ(entries(swap), 0u);  // no name left in the directory
  const auto& disk = wm.pools()[0];
  EXPECT_FALSE(disk.in_ram);
  EXPECT_EQ(disk.swap_name.substr(0, swap.size() + 3), swap + "/VM");
  struct stat st{};
  ASSERT_EQ(::fstat(disk.fd, &st), 0);
  EXPECT_EQ(st.st_size, 64 * 1024);
  // With no links left, the open descriptor alone keeps the file, and the system frees its space
  // when that closes.
  EXPECT_EQ(st.st_nlink, 0u);
  const PoolFigures f = wm.figures();
  EXPECT_EQ(f.disk_largest, 64ul * 1024);
  EXPECT_EQ(f.disk_total, 64ul * 1024);
  EXPECT_EQ(f.ram_largest, 32ul * 1024);
  // 32 KB from VRDVM1 and 8 KB from VRDVM4.
  EXPECT_EQ(f.ram_total, 40ul * 1024);
  // Copied because release empties the pool list, after which the reference to the pool may not be
  // used.
  const int fd = disk.fd;
  wm.release();
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // closed
  EXPECT_TRUE(wm.pools().empty());
}

}  // namespace
}  // namespace kt::startup
