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

// Descriptors that do not fit the file: the field descriptors are only
// counted, but one beyond the record is no description of this file (36);
// a key descriptor whose components lie beyond the record or name no field
// is refused as a key descriptor cut short is (38). Both halt in every purpose, the explicit OPEN's included.
struct Misfit {
  const char* name;
  std::size_t at;  // byte offset in the data file of the 16-bit value
  std::uint16_t value;
  int code;
  const char* named;
};

class MisfitDescriptor : public ::testing::TestWithParam<Misfit> {};

// The keyed small declaration: 12 data bytes, fields NAME (0, 8) and CODE
// (8, 4) at 85 and 112, key descriptor at 139, its one component at 158.
TEST_P(MisfitDescriptor, HaltsBeforeTheFileIsUsed) {
  const Misfit& m = GetParam();
  Harness h;
  auto f = h.file(testing::keyed_decl(), "CENSUS");
  h.engine->CREATE(*f);
  h.engine->CLOSE(*f);
  Bytes b = testing::read_bytes(h.path("CENSUS.DAT"));
  b[m.at] = static_cast<std::uint8_t>(m.value);
  b[m.at + 1] = static_cast<std::uint8_t>(m.value >> 8);
  testing::write_bytes(h.path("CENSUS.DAT"), b);
  testing::Halt halt = halt_of([&] { h.engine->OPEN(*f); });
  EXPECT_EQ(halt.code, m.code);
  EXPECT_EQ(halt.text, h.path(m.named));
  EXPECT_FALSE(f->fcb.is_open());
  EXPECT_TRUE(h.engine->table().entries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    All, MisfitDescriptor,
    ::testing::Values(Misfit{"FieldOffsetWrapsPast65535", 85 + 17, 0xFFFF, 36, "CENSUS.DAT"},
                      Misfit{"FieldOneBytePastTheRecord", 112 + 19, 5, 36, "CENSUS.DAT"},
                      Misfit{"ComponentPastTheRecord", 158 + 3, 5, 38, "CENSUS.K01"},
                      Misfit{"ComponentOfFieldZero", 158 + 1, 0, 38, "CENSUS.K01"},
                      Misfit{"ComponentOfAThirdField", 158 + 1, 3, 38, "CENSUS.K01"}),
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
