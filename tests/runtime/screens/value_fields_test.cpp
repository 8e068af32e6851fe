// Screen fields named by handles: values assigned through the run time's
// values land on the open screen, through the field's picture.
#include <gtest/gtest.h>

#include "rig.h"
#include "runtime/screens/screen_builder.h"
#include "runtime/values/declare.h"
#include "runtime/values/picture.h"
#include "runtime/values/statements.h"
#include "runtime/values/values.h"

namespace kt::screens {
namespace {

namespace b = build;

// A Rig with two screen fields among its values, and the screen on which they lie. The order of
// the members matters: v is bound before g is built, because g declares into it, and the handles
// are filled in the constructor body.
struct ValueRig : testing::Rig {
  ValueRig() : v(run.program.values), g(v, values::global_module, 16) {
    const auto pic = g.picture_constant(values::counter_picture(9));
    // Row, column and picture repeat those of the numeric field added to the screen below, so that
    // handle and entry describe the same cells.
    count = g.screen_picture_field({0x4F, 6, 26, 0, pic});
    status = g.screen_field({0x4F, 2, 3, 36});
    number = g.variable(values::VarType::long_());
    message = g.string_constant("CONVERTING PROFILE.DAT");
    ten_digits = g.long_constant(1234567890);
    s.height = 8;
    s.width = 40;
    s.attr = 0x4F;
    auto count_field = b::numeric_field(6, 26, values::counter_picture(9), 0x4F);
    bind_entry(count_field, values::global_module, count);
    auto status_field = b::string_field(2, 3, 36, 0x4F);
    bind_entry(status_field, values::global_module, status);
    // push_back copies the entry, so bind_entry has to come first; binding the local afterwards
    // would leave the screen's copy without its handle.
    s.elements.push_back(count_field);
    s.elements.push_back(status_field);
  }
  values::Values& v;
  values::Declarations g;
  values::Handle count, status, number, message, ten_digits;
  ScreenStructure s;
};

TEST(ValueFields, PictureFieldThroughTheOpenScreen) {
  ValueRig r;
  r.blue_display();
  r.screens().OPEN_SCREEN(r.s);  // rows 2 to 9, columns 21 to 60
  // Field row 2, column 3 is display row 3, column 23. The text has 22 characters and is filled
  // with 14 blanks to the width of 36.
  values::assign(r.v, r.message, r.status);
  EXPECT_EQ(r.text(3, 23, 36), "CONVERTING PROFILE.DAT              ");
  values::assign_immediate(r.v, 0, r.count);
  EXPECT_EQ(r.text(7, 46, 9), "         ");
  // The field shows its zero as blanks, and these have to count as 0 for the sum to be 1.
  values::increment(r.v, r.count);
  EXPECT_EQ(r.text(7, 46, 9), "        1");
  EXPECT_EQ(r.cell(7, 54).attr, 0x17);  // under the override
  // The value goes from the field to a variable, is raised there from 1 to 2 and comes back
  // through the picture.
  values::assign(r.v, r.count, r.number);
  values::increment(r.v, r.number);
  values::assign(r.v, r.number, r.count);
  EXPECT_EQ(r.text(7, 46, 9), "        2");
  values::assign(r.v, r.ten_digits, r.count);
  EXPECT_EQ(r.text(7, 46, 9), "*********");
}

TEST(ValueFields, NothingIsWrittenWhileTheScreenIsNotOpen) {
  ValueRig r;
  const auto before = r.display().picture();
  values::assign(r.v, r.message, r.status);
  values::assign_immediate(r.v, 5, r.count);
  EXPECT_EQ(r.display().picture(), before);
  ScreenStructure other;
  other.height = 3;
  other.width = 3;
  r.screens().OPEN_SCREEN(r.s);
  r.screens().OPEN_SCREEN(other);
  const auto covered = r.display().picture();
  // r.s is still open but no longer on top, which is enough for the assignment to leave the
  // display as it was.
  values::assign_immediate(r.v, 5, r.count);
  EXPECT_EQ(r.display().picture(), covered);
}

TEST(ValueFields, ScreensOfAReturningProcedureCloseAndTheCallersStay) {
  ValueRig r;
  const values::ModuleId caller = r.v.add_module(), callee = r.v.add_module();
  ScreenStructure callee_screen;
  callee_screen.height = 3;
  callee_screen.width = 10;
  callee_screen.attr = 0x2E;
  r.blue_display();
  r.v.set_current(caller);
  r.screens().OPEN_SCREEN(r.s);
  const auto caller_view = r.display().picture();
  r.v.set_current(callee);  // the call
  r.screens().OPEN_SCREEN(callee_screen);
  // The same structure is opened twice, so the stack holds it in two places and the depth is 3;
  // closing by module has to take both.
  r.screens().OPEN_SCREEN(callee_screen);
  r.layer.close_screens_of(callee);  // its RETURN
  EXPECT_EQ(r.screens().depth(), 1u);
  EXPECT_TRUE(r.screens().is_open(r.s));
  EXPECT_EQ(r.display().picture(), caller_view);
  r.v.set_current(caller);
  values::assign_immediate(r.v, 7, r.count);  // the caller's screen takes its fields again
  EXPECT_EQ(r.text(7, 46, 9), "        7");
}

}  // namespace
}  // namespace kt::screens
