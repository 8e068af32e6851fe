// CALL and RETURN: finding the procedure, binding arguments, results by call
// kind, the caller's context restored, the screens hook, the entry code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/procs/declare.h"
#include "tests/runtime/procs/program_fixture.h"

namespace kt::testing {
namespace {

using procs::CallKind;
using procs::ProcedureTableHeader;
namespace code = values::code;
namespace handle = values::handle;

// Runs small programs through CALL and RETURN and checks what procedures see, what they leave on
// the value stacks and which context is current afterwards. Most tests declare procedures on a
// ProgramRig, give each a lambda as its code, call finish once all table entries exist, and then
// make the call. The lambdas record what they saw in captured locals, and halts are caught as
// ProgramExit. The last test builds its program with the declaring functions of the procs library
// instead of the rig.
constexpr std::uint8_t kProcedure = ProcedureTableHeader::procedure_kind;
constexpr std::uint8_t kFunction = ProcedureTableHeader::function_kind;

class CallTest : public ::testing::Test {
 protected:
  // Each test gets a new fixture and so a new rig. The checks on stack sizes rely on the stacks
  // starting empty.
  ProgramRig p;
};

TEST_F(CallTest, ByValueStringParameterIsPaddedOrBlank) {
  Handle param = 0;
  std::vector<std::string> seen;
  // The parameter is made while the procedure is being declared, so its handle is stored through
  // the captured reference for the code below. The returned declaration stays at a fixed address,
  // which is why its code can be set afterwards.
  auto& f = p.declare("SOUNDEX", kFunction, [&](ModuleWriter& w) { return std::vector<Handle>{param = w.string_var(30)}; });
  f.code = [&] { seen.push_back(f.writer.text_at(param)); };
  Handle name = p.globals.string_constant("VAN DER BERGHEN");  // 15 characters
  p.finish();

  p.procs.CALL(CallKind::procedure, f.handle, {name});
  EXPECT_EQ(p.given_flag(f, 1), 1);
  // The same procedure is called again without an argument: the name from the first call must be
  // blanked out of the parameter, and its given flag goes back to 0.
  p.procs.CALL(CallKind::procedure, f.handle, {});
  EXPECT_EQ(p.given_flag(f, 1), 0);

  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "VAN DER BERGHEN" + std::string(15, ' '));
  EXPECT_EQ(seen[1], std::string(30, ' '));
}

TEST_F(CallTest, ByValueNumericParameterWithoutArgumentIsZero) {
  Handle param = 0;
  std::int32_t seen = -1;
  // The parameter starts at 77 and seen at -1, so a 0 at the end shows that CALL itself cleared
  // the parameter.
  auto& f = p.declare("P", kProcedure, [&](ModuleWriter& w) { return std::vector<Handle>{param = w.long_var(77)}; });
  f.code = [&] { seen = f.writer.long_at(param); };
  p.finish();
  p.procs.CALL(CallKind::procedure, f.handle, {});
  EXPECT_EQ(seen, 0);
}

TEST_F(CallTest, StackArgumentByValueIsPopped) {
  Handle param = 0;
  std::int32_t seen = 0;
  auto& f = p.declare("P", kProcedure, [&](ModuleWriter& w) { return std::vector<Handle>{param = w.long_var()}; });
  f.code = [&] { seen = f.writer.long_at(param); };
  p.finish();
  p.values.push_long(41);
  // The handle names the top of the LONG stack. Binding it by value takes the 41 off, so the
  // caller has nothing to clean up.
  p.procs.CALL(CallKind::procedure, f.handle, {handle::long_top});
  EXPECT_EQ(seen, 41);
  EXPECT_EQ(p.values.longs().size(), 0u);
}

TEST_F(CallTest, MoreArgumentsThanParametersHalts22) {
  auto& f = p.declare("P", kProcedure, [&](ModuleWriter& w) { return std::vector<Handle>{w.string_var(30)}; });
  bool ran = false;
  f.code = [&] { ran = true; };
  Handle a = p.globals.string_constant("A");
  Handle b = p.globals.string_constant("B");
  p.finish();
  // The count is checked before the code runs, and the halt text gives both numbers.
  auto e = expect_exit([&] { p.procs.CALL(CallKind::procedure, f.handle, {a, b}); });
  EXPECT_EQ(e.error_code, err::incorrect_parameters);
  EXPECT_EQ(e.text, "1 DEFINED - 2 PASSED");
  EXPECT_FALSE(ran);
}

TEST_F(CallTest, FileDeclarationToByValueParameterHalts61) {
  auto& f = p.declare("P", kProcedure, [&](ModuleWriter& w) {
    return std::vector<Handle>{w.long_var(), w.string_var(4)};
  });
  Handle file = p.globals.file_declaration();
  Handle one = p.globals.long_constant(1);
  p.finish();
  // The first argument is a valid LONG, so the halt has to name the second. Parameters are counted
  // from 1.
  auto e = expect_exit([&] { p.procs.CALL(CallKind::procedure, f.handle, {one, file}); });
  EXPECT_EQ(e.error_code, err::external_param_expected);
  EXPECT_EQ(e.text, "PARAMETER 2");
}

// A file that reached the caller by reference is still no value.
TEST_F(CallTest, FilePassedOnToByValueParameterHalts61) {
  auto& inner = p.declare("INNER", kProcedure, [&](ModuleWriter& w) { return std::vector<Handle>{w.long_var()}; });
  Handle outer_slot = 0;
  auto& outer = p.declare("OUTER", kProcedure, [&](ModuleWriter& w) {
    return std::vector<Handle>{outer_slot = w.parameter_slot()};
  });
  // OUTER passes on its own slot, which is bound to the file. The binding has to look through the
  // slot to see that there is no value behind it.
  outer.code = [&] { p.procs.CALL(CallKind::procedure, inner.handle, {outer_slot}); };
  Handle file = p.globals.file_declaration();
  p.finish();
  auto e = expect_exit([&] { p.procs.CALL(CallKind::procedure, outer.handle, {file}); });
  EXPECT_EQ(e.error_code, err::external_param_expected);
  EXPECT_EQ(e.text, "PARAMETER 1");
}

TEST_F(CallTest, InvalidProcedureHandleHalts1011) {
  auto e = expect_exit([&] { p.procs.CALL(CallKind::procedure, handle::invalid, {}); });
  EXPECT_EQ(e.error_code, err::invalid_handle);
  EXPECT_EQ(e.text, "");
}

// A function that returns no value gives 0, 0.0 or "0" by its call kind.
TEST_F(CallTest, ReturnWithoutValueGivesZeroOfTheKind) {
  auto& f = p.declare("F", kFunction);
  f.code = [&] { p.procs.RETURN(); };
  p.finish();

  // The result is left on the STRING stack, while the LONG and REAL calls below use stacks of
  // their own, so each size check sees a single element.
  p.procs.CALL(CallKind::string_function, f.handle, {});
  ASSERT_EQ(p.values.strings().size(), 1u);
  EXPECT_EQ(p.string_top(), "0");
  p.procs.CALL(CallKind::long_function, f.handle, {});
  ASSERT_EQ(p.values.longs().size(), 1u);
  EXPECT_EQ(p.values.pop_long(), 0);
  p.procs.CALL(CallKind::real_function, f.handle, {});
  ASSERT_EQ(p.values.reals().size(), 1u);
  EXPECT_EQ(p.values.pop_real(), 0.0);
}

TEST_F(CallTest, FunctionResultIsConvertedByKind) {
  Handle param = 0;
  auto& f = p.declare("F", kFunction, [&](ModuleWriter& w) { return std::vector<Handle>{param = w.string_var(6)}; });
  f.code = [&] { p.procs.RETURN(false, param); };
  auto& g = p.declare("G", kFunction);
  // With true the second argument is the value itself, read as a signed 16-bit number: 0xFFF9 is
  // 65529, and 65529 - 65536 = -7. With false, as in F, it is a handle.
  g.code = [&] { p.procs.RETURN(true, 0xFFF9); };  // the literal -7
  Handle text = p.globals.string_constant("B260");
  p.finish();

  p.procs.CALL(CallKind::string_function, f.handle, {text});
  // The result keeps the full length of the STRING(6) parameter, including its two trailing
  // blanks.
  EXPECT_EQ(p.string_top(), "B260  ");
  p.procs.CALL(CallKind::long_function, f.handle, {text});
  EXPECT_EQ(p.values.pop_long(), 0);  // "B260" is no number
  p.procs.CALL(CallKind::string_function, g.handle, {});
  EXPECT_EQ(p.string_top(), "-7");
  // Called as a procedure, G's result is dropped. The two strings still on the stack are the
  // results of the earlier string calls, which string_top reads without popping.
  p.procs.CALL(CallKind::procedure, g.handle, {});
  EXPECT_EQ(p.values.longs().size(), 0u);
  EXPECT_EQ(p.values.strings().size(), 2u);
}

// Nested calls: each RETURN restores the caller's module and tables, so the
// caller's handles name its own entries again; each RETURN closes the
// screens of the returning procedure's module, and only those.
TEST_F(CallTest, ReturnRestoresTheCallersContext) {
  auto& inner = p.declare("INNER", kProcedure);
  auto& outer = p.declare("OUTER", kProcedure);
  // This handle is a plain offset into OUTER's table. Reading 5 through it after the inner call
  // works only if that table is current again.
  Handle local = outer.writer.long_var(5);
  screens::ScreenStructure outer_screen, inner_screen;
  outer_screen.height = inner_screen.height = 3;
  outer_screen.width = inner_screen.width = 10;
  auto& screens = p.layer.screens;
  std::int32_t after = 0;
  procs::ModuleNumber module_after = 0;
  std::size_t open_after_inner = 0;
  inner.code = [&] {
    screens.OPEN_SCREEN(inner_screen);
    p.procs.RETURN();
  };
  outer.code = [&] {
    screens.OPEN_SCREEN(outer_screen);
    p.procs.CALL(CallKind::procedure, inner.handle, {});
    // INNER's screen was closed by its RETURN, so the depth is 1 and the remaining screen is
    // OUTER's.
    open_after_inner = screens.depth();
    EXPECT_TRUE(screens.is_open(outer_screen));
    after = p.port.read_long(local);
    module_after = p.procs.current_module();
    p.procs.RETURN();
  };
  p.finish();
  p.procs.CALL(CallKind::procedure, outer.handle, {});
  EXPECT_EQ(after, 5);
  // After the inner call control is back in OUTER's module, not yet in the main one.
  EXPECT_NE(module_after, procs::main_module);
  EXPECT_EQ(p.procs.current_module(), procs::main_module);
  EXPECT_EQ(p.values.current(), values::global_module);
  EXPECT_EQ(open_after_inner, 1u);
  EXPECT_EQ(screens.depth(), 0u);
  EXPECT_TRUE(p.procs.call_stack().empty());
}

// The caller's own handles name the caller's entries even though the
// callee's table has other entries at the same offsets.
TEST_F(CallTest, ArgumentsAreDecodedInTheCallersContext) {
  Handle param = 0, inner_local = 0;
  std::string seen;
  auto& inner = p.declare("INNER", kProcedure, [&](ModuleWriter& w) {
    inner_local = w.long_var(-1);
    return std::vector<Handle>{param = w.string_var(8)};
  });
  inner.code = [&] { seen = inner.writer.text_at(param); };
  auto& outer = p.declare("OUTER", kProcedure);
  Handle outer_local = outer.writer.string_var(5);
  // Both tables reserve the same space for the header, so their first entries share an offset: a
  // LONG of -1 in INNER, a STRING(5) in OUTER. Without equal handles the test could not tell the
  // two contexts apart.
  ASSERT_EQ(outer_local, inner_local);
  Handle evans = p.globals.string_constant("EVANS");
  outer.code = [&] {
    p.port.assign(evans, outer_local);
    // The argument must be looked up before INNER's table becomes current. Its five characters are
    // then padded to the parameter's eight.
    p.procs.CALL(CallKind::procedure, inner.handle, {outer_local});
  };
  p.finish();
  p.procs.CALL(CallKind::procedure, outer.handle, {});
  EXPECT_EQ(seen, "EVANS   ");
}

TEST_F(CallTest, CodeEndingWithoutReturnReturnsNoValue) {
  // No code is set, so the body ends without calling RETURN. CALL must still take the procedure
  // off the call stack and supply the default result.
  auto& f = p.declare("F", kFunction);
  p.finish();
  p.procs.CALL(CallKind::string_function, f.handle, {});
  EXPECT_EQ(p.string_top(), "0");
  EXPECT_TRUE(p.procs.call_stack().empty());
}

TEST_F(CallTest, EntryCodeRunsMainAndEndsWithExitCode0) {
  auto& main = p.declare("MAIN", kProcedure);
  bool ran = false;
  main.code = [&] {
    ran = true;
    p.core.set_error(33);
    p.procs.RETURN();
  };
  // Stores the handle in the header of the global table, where run_main finds the procedure to
  // call.
  p.set_main(main.handle);
  p.finish();
  auto e = expect_exit([&] { p.procs.run_main(); });
  EXPECT_TRUE(ran);
  EXPECT_EQ(e.exit_code, 0);
  EXPECT_EQ(e.error_code, 33);  // as the last statement left it
}

TEST_F(CallTest, ReturnWithNoActiveCallEndsWith69) {
  // With an empty call stack there is no caller to go back to, so RETURN ends the program, with
  // exit code 0 and the normal end as its error code.
  auto e = expect_exit([&] { p.procs.RETURN(); });
  EXPECT_EQ(e.exit_code, 0);
  EXPECT_EQ(e.error_code, err::normal_end);
  EXPECT_EQ(p.core.error_code(), err::normal_end);
}

}  // namespace
}  // namespace kt::testing

namespace kt::testing {
namespace {

// A program declared as the converters declare theirs: the main procedure
// calls a function of one STRING(30) parameter and takes its result from the
// STRING stack.
TEST(DeclaredProgram, MainCallsAFunctionFromTheEntryCode) {
  TestProgram run(ProgramInfo::uplift60());
  values::Values& v = run.program.values;
  procs::Procs& procs = run.program.procs;
  ModuleWriter globals(v.global(), true);

  // Lays down the header at the start of the global table, so it comes before the first entry is
  // appended.
  procs::begin_global_table(v);
  std::string seen;
  Handle param = 0;
  procs::DeclaredProcedure soundex;
  // The variable is declared on its own line first because the lambda captures it by reference and
  // reads its module when the call runs, after this assignment is complete.
  soundex = procs::declare_procedure(v, procs, "SOUNDEX", procs::ProcedureTableHeader::function_kind, 1, [&] {
    seen = ModuleWriter(v.module(soundex.module), false).text_at(param);
    procs.RETURN(false, param);
  });
  // The parameter's entry can be made only once the module exists, so declaring takes just the
  // count, and set_parameters below records the handle.
  param = ModuleWriter(v.module(soundex.module), false).string_var(30);
  Handle params[] = {param};
  procs::set_parameters(v, soundex, params);
  Handle name = globals.string_constant("SMITH");
  std::string result;
  auto main = procs::declare_procedure(v, procs, "UPLIFT60", procs::ProcedureTableHeader::procedure_kind, 0, [&] {
    procs.CALL(procs::CallKind::string_function, soundex.handle, {name});
    auto top = v.pop_string();
    // A stack string starts with its length in byte 0, so the text begins one byte later.
    result.assign(top.begin() + 1, top.begin() + 1 + top[0]);
    procs.RETURN();
  });
  procs::set_main_procedure(v, main.handle);
  // Comes after every declaration, because an entry appended later would land behind the padding.
  for (std::size_t i = 0; i < v.module_count(); ++i) {
    auto& table = v.module(static_cast<values::ModuleId>(i)).table;
    table.resize(table.size() + 8);  // the last entry is read whole
  }

  auto e = expect_exit([&] { procs.run_main(); });
  EXPECT_EQ(e.exit_code, 0);
  EXPECT_EQ(seen, "SMITH" + std::string(25, ' '));
  // The function returns its whole STRING(30) parameter, so the caller gets the 25 trailing blanks
  // too.
  EXPECT_EQ(result, seen);
  EXPECT_EQ(v.strings().size(), 0u);
  EXPECT_EQ(v.global().table[0], 0);
}

}  // namespace
}  // namespace kt::testing
