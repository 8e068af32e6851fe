/*
 * Builds the question and conversion screens as plain data that the program opens later. The
 * question screen reaches the answer only through the binding it is given. The conversion screen
 * reports its fields' element indexes through `fields`, which the program needs to declare its
 * screen variables.
 */
#include "converters/upgrade60/screens60.h"

#include "runtime/screens/screen_builder.h"
#include "runtime/values/picture.h"

namespace kt::upgrade60 {

namespace build = screens::build;
using screens::ScreenStructure;

ScreenStructure question_screen(screens::FieldBinding answer) {
  ScreenStructure s;
  s.attr = 0x4F;
  s.border = 0;
  s.height = 9;
  s.width = 55;
  s.row = [] { return 9L; };
  s.col = [] { return 14L; };
  build::add_frame(s, {3, 7});
  build::add_texts(s, {{2, 9, "KINTALLY DATA FILE CONVERTER"},
                       {4, 3, "ARE YOU CONVERTING FILES FROM VERSION 5.0 OR LATER?"}});
  // Entry stop, choice and prompt must be added in this order: question_field numbers them 1, 2
  // and 3, and UPLIFT60 branches on those numbers.
  build::add(s, build::entry_stop(6, 21));
  // Typing Y or N picks that item, stores it and completes the field.
  build::add(s, build::choice_field(6, 21, {{"YES", 6, 25}, {"NO", 6, 31}}, std::move(answer),
                                    screens::element_flag::choice_pick_stores, s.attr));
  build::add(s, build::prompt_field(8, 14, "PRESS CTRL + ENTER IF CORRECT", s.attr));
  return s;
}

ScreenStructure conversion_screen(ConversionFields& fields) {
  ScreenStructure s;
  s.attr = 0x4F;
  s.border = 0;
  s.height = 7;
  s.width = 41;
  s.row = [] { return 10L; };
  s.col = [] { return 21L; };
  build::add_frame(s, {3});
  build::add_texts(s, {{4, 3, "DATA FILE :"}, {6, 3, "RECORD    :"}, {6, 24, "OF"}});
  // `fields` must be constructed before this runs, or its -1 initialisers would overwrite the
  // indexes; hence `conversion` precedes CONVERSION_SCREEN in Uplift60.
  fields.status_text = build::add(s, build::string_field(2, 6, 32, s.attr));
  fields.file_desc = build::add(s, build::string_field(4, 15, 25, s.attr));
  // The 6 matches count_width, used for the variables' picture.
  fields.record_count = build::add(s, build::numeric_field(6, 15, values::counter_picture(6), s.attr));
  fields.record_total = build::add(s, build::numeric_field(6, 28, values::counter_picture(6), s.attr));
  return s;
}

}  // namespace kt::upgrade60
