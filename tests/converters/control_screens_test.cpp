// RETURN closes the screens that the returning procedure opened, through the
// open-screen stack of the screens layer, and leaves the caller's open.
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/runtime/procs/program_fixture.h"

namespace kt::testing {
namespace {

using procs::CallKind;

TEST(ProcedureScreens, ReturnClosesTheScreensItsProcedureOpened) {
  // Each open screen remembers the procedure module that was current; the
  // program has the procedures close them by it.
  ProgramRig p;
  auto& s = p.layer.screens;

  screens::ScreenStructure a, b, c;
  a.height = b.height = c.height = 3;
  a.width = b.width = c.width = 10;

  std::size_t depth_in_inner = 0, depth_after_inner = 0;
  const screens::ScreenStructure* top_after_inner = nullptr;
  auto& inner = p.declare("INNER", procs::ProcedureTableHeader::procedure_kind);
  inner.code = [&] {
    s.OPEN_SCREEN(b);
    s.OPEN_SCREEN(c);
    depth_in_inner = s.depth();
    p.procs.RETURN();
  };
  auto& outer = p.declare("OUTER", procs::ProcedureTableHeader::procedure_kind);
  outer.code = [&] {
    s.OPEN_SCREEN(a);
    p.procs.CALL(CallKind::procedure, inner.handle, {});
    depth_after_inner = s.depth();
    top_after_inner = s.open_screen() ? s.open_screen()->screen : nullptr;
    p.procs.RETURN();
  };
  p.finish();

  s.OPEN_SCREEN(c);  // opened by the main module before the call
  p.procs.CALL(CallKind::procedure, outer.handle, {});
  EXPECT_EQ(depth_in_inner, 4u);
  EXPECT_EQ(depth_after_inner, 2u);
  EXPECT_EQ(top_after_inner, &a);
  EXPECT_EQ(s.depth(), 1u);
}

}  // namespace
}  // namespace kt::testing
