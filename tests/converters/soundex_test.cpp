// SOUNDEX called as UPLIFT60 calls it: CALL of the kind for a STRING result
// with one text argument, the code taken from the STRING stack.
#include <gtest/gtest.h>

#include <string>

#include "converters/common/soundex.h"
#include "runtime/values/declare.h"
#include "runtime/values/statements.h"
#include "tests/runtime/procs/program_fixture.h"

namespace kt::testing {
namespace {

class SoundexTest : public ::testing::Test {
 protected:
  SoundexTest() {
    procs::begin_global_table(p.values);
    soundex = converters::declare_soundex(p.values, p.procs, p.control);
  }

  // The code for `name` passed as a STRING(15) variable, as KTT:LAST_NAME is.
  std::string code(const std::string& name) {
    const Handle last_name = globals.variable(values::VarType::string(15));
    values::assign(p.values, globals.string_constant(name), last_name);
    return call(last_name);
  }
  std::string call(Handle argument) {
    p.procs.CALL(procs::CallKind::string_function, soundex.procedure.handle, {argument});
    EXPECT_EQ(p.values.strings().size(), 1u);
    const auto top = p.values.pop_string();
    EXPECT_TRUE(p.procs.call_stack().empty());
    EXPECT_EQ(p.values.truths().size(), 0u);
    EXPECT_EQ(p.values.longs().size(), 0u);
    EXPECT_EQ(p.values.arguments().size(), 0u);
    return std::string(top.begin() + 1, top.begin() + 1 + top[0]);
  }

  ProgramRig p;
  values::Declarations globals{p.values, values::global_module};
  converters::Soundex soundex;
};

TEST_F(SoundexTest, TheProductsCodes) {
  const struct {
    const char* name;
    const char* code;
  } table[] = {
      {"SMITH", "S5300"},     {"Smith", "S5300"},     {"LLOYD", "L4300"},      {"PFISTER", "P1236"},
      {"JACKSON", "J2225"},   {"ASHCRAFT", "A2261"},  {"TYMCZAK", "T5222"},    {"TUTTLE", "T3400"},
      {"BARRETT", "B6300"},   {"MCCORMICK", "M2652"}, {"WASHINGTON", "W2523"}, {"GUTIERREZ", "G3620"},
      {"O'NEILL", "O5400"},   {"VAN DYKE", "V5320"},  {"LEE", "L0000"},        {"A", "A0000"},
  };
  for (const auto& row : table) EXPECT_EQ(code(row.name), row.code) << row.name;
}

TEST_F(SoundexTest, FirstCharacterCopiedWhateverItIs) {
  EXPECT_EQ(code(""), " 0000");
  EXPECT_EQ(code("  "), " 0000");
  EXPECT_EQ(code(" SMITH"), " 2530");  // the blank is first: S is coded
  EXPECT_EQ(code("1BC"), "11200");
  EXPECT_EQ(code("-"), "-0000");
}

TEST_F(SoundexTest, LettersOutsideAToZGiveNoDigitButAreNeighbours) {
  // The replaced letter lists upper-case 0x81 to 0x9A; 0x9A is no letter A to Z.
  p.core.national().lower_letters += "\x81";
  p.core.national().upper_letters += "\x9A";
  EXPECT_EQ(code("m\x81ller"), "M4600");
  EXPECT_EQ(code("M\x9A\x9A" "B"), "M1000");
  // The first letter is never coded, so the next of its group gives a digit;
  // of a run of equal letters only the last is looked at.
  EXPECT_EQ(code("B--B"), "B1000");
  EXPECT_EQ(code("ABBB"), "A1000");
}

TEST_F(SoundexTest, ThirtyCharactersTheOneAfterTheLastIsABlank) {
  const Handle name = globals.variable(values::VarType::string(30));
  std::string full = "A";
  for (int k = 0; k < 14; ++k) full += "EI";
  full += "B";
  ASSERT_EQ(full.size(), 30u);
  values::assign(p.values, globals.string_constant(full), name);
  EXPECT_EQ(call(name), "A1000");
  // A longer argument is cut to the parameter's thirty characters.
  EXPECT_EQ(call(globals.string_constant(full + "CDL")), "A1000");
}

TEST_F(SoundexTest, EachCallStartsFromItsOwnName) {
  EXPECT_EQ(code("WASHINGTON"), "W2523");
  EXPECT_EQ(code("LEE"), "L0000");  // nothing of the longer name is left over
  EXPECT_EQ(code(""), " 0000");
}

}  // namespace
}  // namespace kt::testing
