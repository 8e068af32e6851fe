// By-reference parameters: what each kind of argument binds a parameter slot
// to, the values pushed for the call and dropped at its return, and the
// binding errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/values/statements.h"
#include "tests/runtime/procs/program_fixture.h"

namespace kt::testing {
namespace {

using procs::CallKind;
namespace code = values::code;
namespace handle = values::handle;

using Bytes = std::vector<std::uint8_t>;
// Checks what a parameter slot ends up naming for each kind of argument: a variable itself, a
// value pushed for the call, an array element or whatever the caller's own slot names. Procedures
// are declared with slots at known offsets, and their code assigns to or from a slot, so a binding
// is seen by its effect on global variables. Stack sizes before, during and after the call show
// who owns the temporary values. The failing bindings at the end are caught as ProgramExit and
// must name the parameter.
constexpr std::uint8_t kProcedure = procs::ProcedureTableHeader::procedure_kind;

class ReferenceTest : public ::testing::Test {
 protected:
  // A procedure of `n` parameter slots requiring `required`.
  ProcedureDecl& slots(std::string_view name, std::size_t n, std::uint8_t required = 0) {
    // The slots are appended one after another with nothing between them, which the offsets
    // computed by slot rely on.
    return p.declare(name, kProcedure, [&, n, required](ModuleWriter& w) {
      std::vector<Handle> hs;
      for (std::size_t i = 0; i < n; ++i) hs.push_back(w.parameter_slot(required));
      return hs;
    });
  }
  // Computes the handle of slot j, counted from 1. A slot entry is five bytes long, so slot(2)
  // lies 5 after slot(1). The handle has no global bit and is resolved in the current module, so
  // the same number serves every procedure declared with slots.
  Handle slot(std::size_t j) const {
    // The slots are the first entries after the reserved header.
    return static_cast<Handle>(procs::ProcedureTableHeader::parameters + 16 + 5 * (j - 1));
  }
  ProgramRig p;
};

TEST_F(ReferenceTest, WritableVariableIsNamedItself) {
  auto& f = slots("P", 1);
  Handle var = p.globals.long_var(1);
  Handle ten = p.globals.long_constant(10);
  // The assignment goes through the slot to the caller's variable. No copy is made, so the 10 is
  // there after the return.
  f.code = [&] { p.port.assign(ten, slot(1)); };
  p.finish();
  p.procs.CALL(CallKind::procedure, f.handle, {var});
  EXPECT_EQ(p.globals.long_at(var), 10);
  EXPECT_EQ(p.given_flag(f, 1), 1);
}

// Constants are pushed by their data kind for the time of the call.
TEST_F(ReferenceTest, ConstantsArePushedForTheCallAndDroppedAtReturn) {
  auto& f = slots("P", 2);
  Handle number = p.globals.long_constant(1801);
  Handle text = p.globals.string_constant("KTT");
  Handle got_number = p.globals.long_var();
  Handle got_text = p.globals.string_var(5);
  std::size_t longs_inside = 0, strings_inside = 0;
  f.code = [&] {
    // The sizes are taken inside the code because the pushed constants are gone again once the
    // call has returned.
    longs_inside = p.values.longs().size();
    strings_inside = p.values.strings().size();
    p.port.assign(slot(1), got_number);
    p.port.assign(slot(2), got_text);
  };
  p.finish();
  p.procs.CALL(CallKind::procedure, f.handle, {number, text});
  EXPECT_EQ(longs_inside, 1u);
  EXPECT_EQ(strings_inside, 1u);
  EXPECT_EQ(p.globals.long_at(got_number), 1801);
  EXPECT_EQ(p.globals.text_at(got_text), "KTT  ");
  EXPECT_EQ(p.values.longs().size(), 0u);
  EXPECT_EQ(p.values.strings().size(), 0u);
}

// Parameters bind from the last to the first, so the last takes the top.
TEST_F(ReferenceTest, StackValuesAreTakenFromTheTopDown) {
  auto& f = slots("P", 2);
  Handle first = p.globals.long_var();
  Handle second = p.globals.long_var();
  f.code = [&] {
    p.port.assign(slot(1), first);
    p.port.assign(slot(2), second);
  };
  p.finish();
  p.values.push_long(5);
  p.values.push_long(10);
  p.values.push_long(20);
  // With 5, 10, 20 on the stack, slot 2 takes 20 and slot 1 then takes 10. The 5 belongs to the
  // caller and must survive the return.
  p.procs.CALL(CallKind::procedure, f.handle, {handle::long_top, handle::long_top});
  EXPECT_EQ(p.globals.long_at(first), 10);
  EXPECT_EQ(p.globals.long_at(second), 20);
  ASSERT_EQ(p.values.longs().size(), 1u);
  EXPECT_EQ(p.values.pop_long(), 5);
}

// An array element chosen by SUBSCRIPT is passed as -5 and named itself.
TEST_F(ReferenceTest, ArrayElementFromTheArgumentStackIsNamedItself) {
  auto& f = slots("P", 1);
  // A BYTE array of 4 elements over the data, and its dimension record.
  auto first = p.globals.data(4, 0);
  auto dims = p.globals.data(5, 0);
  auto& gdata = p.values.global().data;
  gdata[dims] = 1;
  le::put16(&gdata[dims + 1], 4);
  le::put16(&gdata[dims + 3], 1);
  // Just the low byte of each data offset is filled in, so both offsets must be below 256. The
  // little global data laid out so far keeps them there.
  Handle array = p.globals.entry({30, 0, static_cast<std::uint8_t>(first), 0, 0, static_cast<std::uint8_t>(dims), 0});
  Handle three = p.globals.long_constant(3);
  Handle value = p.globals.long_constant(65);
  f.code = [&] { p.port.assign(value, slot(1)); };
  p.finish();
  Handle subscripts[] = {three};
  // Leaves the chosen element on the argument stack, where argument_top finds it. Subscripts count
  // from 1, so element 3 is the third byte, and the call takes the element off again.
  values::subscript(p.values, array, subscripts);
  p.procs.CALL(CallKind::procedure, f.handle, {handle::argument_top});
  EXPECT_EQ(Bytes(gdata.begin() + first, gdata.begin() + first + 4), (Bytes{0, 0, 65, 0}));
  EXPECT_EQ(p.values.arguments().size(), 0u);
}

TEST_F(ReferenceTest, ReferencePassedOnThroughACallersSlot) {
  auto& inner = slots("INNER", 1);
  auto& outer = slots("OUTER", 1);
  Handle var = p.globals.string_var(4);
  Handle text = p.globals.string_constant("DONE");
  inner.code = [&] { p.port.assign(text, slot(1)); };
  // Both procedures use the handle slot(1), but here it is read in OUTER's context and names the
  // variable. INNER's slot is then bound to that variable, so the text arrives there directly.
  outer.code = [&] { p.procs.CALL(CallKind::procedure, inner.handle, {slot(1)}); };
  p.finish();
  p.procs.CALL(CallKind::procedure, outer.handle, {var});
  EXPECT_EQ(p.globals.text_at(var), "DONE");
}

TEST_F(ReferenceTest, MissingArgumentHaltsWhenTheParameterIsUsed) {
  auto& f = slots("P", 1);
  Handle out = p.globals.long_var();
  f.code = [&] { p.port.assign(slot(1), out); };
  p.finish();
  // The call itself accepts the missing argument. The halt comes from the assignment in the body,
  // and the given flag tells that nothing was passed.
  auto e = expect_exit([&] { p.procs.CALL(CallKind::procedure, f.handle, {}); });
  EXPECT_EQ(e.error_code, err::external_param_not_passed);
  EXPECT_EQ(p.given_flag(f, 1), 0);
}

TEST_F(ReferenceTest, FileDeclarationMeetsItsRequiredType) {
  // The second procedure requires a different type from the first, so the same file declaration
  // binds in one call and halts in the other.
  auto& ok = slots("OK", 1, code::file);
  auto& bad = slots("BAD", 1, code::key);
  Handle file = p.globals.file_declaration();
  p.finish();
  p.procs.CALL(CallKind::procedure, ok.handle, {file});
  EXPECT_EQ(p.given_flag(ok, 1), 1);
  auto e = expect_exit([&] { p.procs.CALL(CallKind::procedure, bad.handle, {file}); });
  EXPECT_EQ(e.error_code, err::param_type_mismatch);
  EXPECT_EQ(e.text, "PARAMETER 1");
}

// The name is used just for the trace of a failing case. The arguments are chosen by the position
// in the list, not by anything stored here.
struct FailureCase {
  const char* name;
  std::uint8_t required;
  int code;
};

// Each failing binding names the parameter that failed.
TEST_F(ReferenceTest, BindingFailuresHaltNamingTheParameter) {
  const std::vector<FailureCase> cases = {
      {"STRING variable where a LONG variable is required", code::long_var, err::param_type_mismatch},
      {"stack value where a type is required", code::long_var, err::param_type_mismatch},
      {"DECIMAL constant has no stack", 0, err::param_type_mismatch},
      {"no stack element at the depth", 0, err::invalid_handle},
      {"slots of different required types", code::long_var, err::param_type_mismatch},
  };
  // The index selects the setup below, so the order of the list and the tests on i have to change
  // together.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& k = cases[i];
    SCOPED_TRACE(k.name);
    // A halt breaks off a call halfway, so each case gets its own rig and inherits no stacks or
    // call context.
    ProgramRig q;
    auto& f = q.declare("P", kProcedure, [&](ModuleWriter& w) {
      // A by-value LONG comes first and receives a valid constant, so the slot that fails is the
      // second parameter in every case.
      return std::vector<Handle>{w.long_var(), w.parameter_slot(k.required)};
    });
    auto& outer = q.declare("OUTER", kProcedure, [&](ModuleWriter& w) {
      return std::vector<Handle>{w.parameter_slot(code::string_var)};
    });
    Handle one = q.globals.long_constant(1);
    Handle second = 0;
    if (i == 0) second = q.globals.string_var(3);
    // Both cases name the top of an empty LONG stack. With a required type the type mismatch is
    // reported, and without one the missing element gives an invalid handle.
    if (i == 1 || i == 3) second = handle::long_top;
    if (i == 2) second = q.globals.real_constant(3.14, code::decimal_constant);
    Handle var = q.globals.string_var(3);
    q.finish();
    ProgramExit e(0, 0, "", "");
    if (i == 4) {
      // OUTER's slot requires a STRING and accepts the variable. Passing that slot on to one that
      // requires a LONG fails in the inner call, so the text names P's second parameter.
      outer.code = [&] { q.procs.CALL(CallKind::procedure, f.handle, {one, slot(1)}); };
      e = expect_exit([&] { q.procs.CALL(CallKind::procedure, outer.handle, {var}); });
    } else {
      e = expect_exit([&] { q.procs.CALL(CallKind::procedure, f.handle, {one, second}); });
    }
    EXPECT_EQ(e.error_code, k.code);
    EXPECT_EQ(e.text, "PARAMETER 2");
  }
}

}  // namespace
}  // namespace kt::testing
