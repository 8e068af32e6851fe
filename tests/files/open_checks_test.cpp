// OPEN of files cut short at each point of the header and the descriptors,
// CREATE where a key or memo file cannot be made, NEXT along an index that
// was never built.
#include <gtest/gtest.h>

#include <filesystem>

#include "harness.h"
#include "log_builder.h"

namespace kt::files {
namespace {

using testing::Bytes;
using testing::Harness;
using testing::halt_of;

struct Cut {
  const char* name;
  std::size_t length;  // bytes kept of the data file
  int code;
  const char* named;  // the file the halt names
};

class CutFile : public ::testing::TestWithParam<Cut> {};

// The keyed small declaration: header 85, two field descriptors of 27, one
// key descriptor of 19 with one component of 6.
TEST_P(CutFile, HaltsNamingTheFileThatIsShort) {
  const Cut& c = GetParam();
  Harness h;
  auto f = h.file(testing::keyed_decl(), "CENSUS");
  h.engine->CREATE(*f);
  h.engine->CLOSE(*f);
  Bytes b = testing::read_bytes(h.path("CENSUS.DAT"));
  ASSERT_EQ(b.size(), 85u + 54 + 19 + 6);
  b.resize(c.length);
  testing::write_bytes(h.path("CENSUS.DAT"), b);
  testing::Halt halt = halt_of([&] { h.engine->OPEN(*f); });
  EXPECT_EQ(halt.code, c.code);
  EXPECT_EQ(halt.text, h.path(c.named));
  EXPECT_FALSE(f->fcb.is_open());
  EXPECT_TRUE(h.engine->table().entries().empty());
}

INSTANTIATE_TEST_SUITE_P(All, CutFile,
                         ::testing::Values(Cut{"Empty", 0, 36, "CENSUS.DAT"}, Cut{"InTheHeader", 84, 36, "CENSUS.DAT"},
                                           Cut{"AfterTheHeader", 85, 47, "CENSUS.DAT"},
                                           Cut{"InTheFieldDescriptors", 85 + 30, 47, "CENSUS.DAT"},
                                           Cut{"BeforeTheKeyDescriptor", 85 + 54, 38, "CENSUS.K01"},
                                           Cut{"InTheKeyDescriptor", 85 + 54 + 10, 38, "CENSUS.K01"},
                                           Cut{"InTheKeyComponents", 85 + 54 + 19 + 5, 38, "CENSUS.K01"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Create, WhereTheKeyFileIsADirectoryHaltsWith45) {
  Harness h;
  auto f = h.file(testing::keyed_decl(), "CENSUS");
  std::filesystem::create_directory(h.path("CENSUS.K01"));
  testing::Halt halt = halt_of([&] { h.engine->CREATE(*f); });
  EXPECT_EQ(halt.code, 45);
  EXPECT_EQ(halt.text, "ERROR IN CREATE");
}

TEST(Create, WhereTheMemoFileIsADirectoryHaltsWith45NamingIt) {
  Harness h;
  FileDecl d = testing::small_decl(fattr::create | fattr::memo);
  d.memo_length = 20;
  auto f = h.file(d, "NOTES");
  std::filesystem::create_directory(h.path("NOTES.MEM"));
  testing::Halt halt = halt_of([&] { h.engine->CREATE(*f); });
  EXPECT_EQ(halt.code, 45);
  EXPECT_EQ(halt.text, h.path("NOTES.MEM"));
}

TEST(Next, AlongAnIndexNeverBuiltHaltsWith37) {
  Harness h;
  FileDecl d = testing::small_decl();
  d.keys = {{"NAME_IDX", 0x01, {{ftype::string, 1, 0, 8}}}};
  auto f = h.file(d, "CENSUS");
  h.engine->CREATE(*f);
  h.engine->ADD(*f);
  ASSERT_FALSE(testing::exists(h.path("CENSUS.I01")));
  h.engine->SET_KEY(*f, 0);
  EXPECT_EQ(h.core->error_code(), 0);
  testing::Halt halt = halt_of([&] { h.engine->NEXT(*f); });
  EXPECT_EQ(halt.code, 37);
  EXPECT_EQ(halt.text, h.path("CENSUS.DAT"));
}

}  // namespace
}  // namespace kt::files
