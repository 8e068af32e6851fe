// The file name rules: default extension, the 8.3 checks (45), the refused
// extensions (66) and the companion extensions.
#include <gtest/gtest.h>

#include "files/file_name.h"
#include "harness.h"

namespace kt::files {
namespace {

struct NameCase {
  const char* text;
  bool valid;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name and verdict in
// place of raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) {
  *os << '"' << c.text << (c.valid ? "\" valid" : "\" not valid");
}

class DosNames : public ::testing::TestWithParam<NameCase> {};

// The default extension goes on first, so PROFILE is checked as PROFILE.DAT.
TEST_P(DosNames, AreCheckedAsDosNames) {
  const auto& c = GetParam();
  EXPECT_EQ(names::valid_dos_name(names::with_default_extension(c.text)), c.valid) << c.text;
}

// The 15-character name fails on length, not on its symbols: the next two cases split the same
// symbols into names of 8 and 6 characters, and both pass. Directory parts are held to the length
// limit too.
INSTANTIATE_TEST_SUITE_P(
    All, DosNames,
    ::testing::Values(NameCase{"PROFILE", true}, NameCase{"PROFILE.DAT   ", true}, NameCase{"C:\\KT\\DATA", true},
                      NameCase{"c:/kt/data.x", true}, NameCase{"..\\A\\B.DAT", true},
                      NameCase{"A!#$%&'()-@_`{}", false}, NameCase{"!#$%&'()", true}, NameCase{"-@_`{}", true},
                      NameCase{"1:FILE", false}, NameCase{"A\\\\B", false}, NameCase{"DIR\\..", false},
                      NameCase{"DIR\\.", false}, NameCase{"TOOLONGNAME", false}, NameCase{"FILE.DATA", false},
                      NameCase{"FI LE", false}, NameCase{"FI+LE", false}, NameCase{"", false},
                      NameCase{"TOOLONGDIR\\FILE", false}));

TEST(FileNames, DefaultExtensionOnlyWithoutOne) {
  EXPECT_EQ(names::with_default_extension("DATAPRO   "), "DATAPRO.DAT");
  EXPECT_EQ(names::with_default_extension("OLD.X"), "OLD.X");
  // The dot in A.B belongs to the directory, so FILE still counts as having no extension.
  EXPECT_EQ(names::with_default_extension("A.B\\FILE"), "A.B\\FILE.DAT");
}

TEST(FileNames, RefusedExtensions) {
  for (const char* e : {".MEM", ".M00", ".LOG", ".T00", ".K01", ".K09", ".I19", ".K91"})
    EXPECT_TRUE(names::extension_refused(e)) << e;
  // After K or I, the refused samples have two decimal digits, the last from 1 to 9. So .K10 and
  // .K0A pass, although key_extension gives them for keys 36 and 10.
  for (const char* e : {".DAT", ".K10", ".K0A", ".KA1", ".I00", ".X01", ".K1", ""})
    EXPECT_FALSE(names::extension_refused(e)) << e;
}

// The number fills two base 36 digits: 35 is Z, and 36 carries to 10. The flag changes the letter
// from K to I.
TEST(FileNames, KeyExtensionsCountInBase36) {
  EXPECT_EQ(names::key_extension(1, false), ".K01");
  EXPECT_EQ(names::key_extension(10, false), ".K0A");
  EXPECT_EQ(names::key_extension(35, false), ".K0Z");
  EXPECT_EQ(names::key_extension(36, false), ".K10");
  EXPECT_EQ(names::key_extension(2, true), ".I02");
  EXPECT_EQ(names::replace_extension("/a.b/DATAPRO.DAT", ".K02"), "/a.b/DATAPRO.K02");
  EXPECT_EQ(names::replace_extension("/a.b/NOEXT", ".MEM"), "/a.b/NOEXT.MEM");
}

TEST(FileNames, EngineQualifiesAndUpperCasesTheExtension) {
  testing::Harness h;
  auto f = h.file(testing::small_decl(), "census.k10");
  EXPECT_EQ(h.engine->file_name(*f), h.path("census.K10"));
  EXPECT_EQ(h.core->error_code(), 0);
  // The extension is refused in lower case as well. A failed call returns an empty name and leaves
  // the reason in error_code.
  f->set_name(h.path("census.k01"));
  EXPECT_EQ(h.engine->file_name(*f), "");
  EXPECT_EQ(h.core->error_code(), 66);
  f->set_name(h.path("census.data"));
  EXPECT_EQ(h.engine->file_name(*f), "");
  EXPECT_EQ(h.core->error_code(), 45);
}

}  // namespace
}  // namespace kt::files
