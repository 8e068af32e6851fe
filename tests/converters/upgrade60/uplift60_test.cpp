// UPLIFT60 run whole on a headless platform, keys scripted, in a scratch
// directory: the conversion screen as each file's key rebuild begins, and
// the order in which the old file goes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "converters/common/declarations_census.h"
#include "converters/common/declarations_profile.h"
#include "converters/upgrade60/uplift60.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_program.h"

namespace kt::upgrade60 {
namespace {

namespace fs = std::filesystem;

// Calls `seen` with the display each time it is presented.
class Watcher final : public platform::Renderer {
 public:
  explicit Watcher(std::function<void(const platform::Display&)> seen) : seen_(std::move(seen)) {}
  void present(const platform::Display& d, bool) override { seen_(d); }
  void bell() override { ++bells; }
  int bells = 0;

 private:
  std::function<void(const platform::Display&)> seen_;
};

void put_text(files::FileVar& f, std::string_view label, std::string_view value) {
  for (const auto& d : f.decl().fields)
    if (d.label == label)
      for (std::uint16_t i = 0; i < d.length; ++i)
        f.record[d.offset + i] = static_cast<std::uint8_t>(i < value.size() ? value[i] : ' ');
}

class Uplift60Run : public ::testing::Test {
 protected:
  void SetUp() override { fs::current_path(dir_.path()); }
  void TearDown() override { fs::current_path(old_); }

  // Writes, through the file engine, DATAPRO.DAT listing `names` and a pre-6
  // census file of `live` records (and one deleted slot) for each.
  void install(const std::vector<std::pair<std::string, int>>& files) {
    testing::TestProgram t(ProgramInfo::uplift60());
    auto& engine = t.program.engine;
    auto& builder = t.program.builder;
    t.program.run([&] {
      files::FileVar datapro(converters::PRD60());
      datapro.set_name("DATAPRO.DAT");
      engine.CREATE(datapro);
      for (const auto& [name, live] : files) {
        put_text(datapro, "DATA_FILE", name);
        put_text(datapro, "DESC", name + " census");
        engine.ADD(datapro);
        files::FileVar kto(converters::KTO());
        kto.set_name(name);
        engine.CREATE(kto);
        for (int r = 0; r < live; ++r) {
          put_text(kto, "LAST_NAME", r % 2 ? "Smith" : "Lloyd");
          engine.APPEND(kto);
        }
        engine.CLOSE(kto);
        builder.BUILD(kto);
        engine.CLOSE(kto);
      }
      engine.CLOSE(datapro);
    });
  }

  fs::path old_ = fs::current_path();
  testing::ScratchDir dir_{"u60p"};
};

TEST_F(Uplift60Run, CountsReachTheTotalAndTheOldFileStaysUntilTheNewOneIsComplete) {
  install({{"ADAMS", 5}, {"ERIE", 3}, {"NONE", 0}});
  struct Reading {
    std::string desc, count, total;
    bool old_there;
  };
  std::vector<Reading> building;
  auto platform = testing::test_platform("y\n");
  platform->renderer = std::make_unique<Watcher>([&](const platform::Display& d) {
    // The conversion screen: status on display row 11 from column 26, the
    // description on row 13 from column 35, the counts on row 15.
    if (d.row_text(10).substr(25, 27) != "     BUILDING NEW KEY FILES") return;
    const std::string counts = d.row_text(14);
    // The first presentation of each file's rebuild.
    if (!building.empty() && building.back().desc == d.row_text(12).substr(34, 25)) return;
    building.push_back({d.row_text(12).substr(34, 25), counts.substr(34, 6), counts.substr(47, 6),
                        fs::exists("KTTEMP.DAT") && fs::exists("KTTEMP.K05")});
  });
  Uplift60 program(*platform);
  EXPECT_EQ(program.run(), 0);
  ASSERT_EQ(building.size(), 3u);
  const std::string names[] = {"ADAMS", "ERIE", "NONE"};
  const char* counts[] = {"     5", "     3", "      "};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    std::string desc = names[i] + " census";
    desc.resize(25, ' ');
    EXPECT_EQ(building[i].desc, desc);
    // Blanked before each file, then counted up to the live records.
    EXPECT_EQ(building[i].count, counts[i]);
    EXPECT_EQ(building[i].total, counts[i]);
    EXPECT_TRUE(building[i].old_there);
  }
  EXPECT_FALSE(fs::exists("KTTEMP.DAT"));
  for (const char* name : {"ADAMS", "ERIE", "NONE"})
    for (const char* ext : {".DAT", ".MEM", ".K01", ".K06"}) EXPECT_TRUE(fs::exists(std::string(name) + ext));
}

}  // namespace
}  // namespace kt::upgrade60
