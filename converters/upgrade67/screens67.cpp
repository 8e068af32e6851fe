/*
 * Builds the opening and progress screens as plain data, each returned by value. The opening
 * screen holds only a frame, a filled area and texts, so the keys it names have to be handled by
 * whoever shows it. The progress screen adds four fields and passes their element indexes back
 * through `fields`.
 */
#include "converters/upgrade67/screens67.h"

#include "runtime/screens/screen_builder.h"

namespace kt::upgrade67 {

namespace build = screens::build;
using build::add;
using build::add_frame;
using build::add_texts;
using screens::ScreenStructure;
using screens::element_flag::attr_in_force;
using screens::element_flag::own_text;

ScreenStructure opening_screen() {
  ScreenStructure s;
  s.attr = 0x1F;
  s.border = 0;
  s.height = 14;
  s.width = 43;
  add_frame(s, {4, 8, 11});
  // The area goes in ahead of the two texts drawn on it. From column 4 its 38 columns reach column
  // 41, exactly the length of the longer text.
  s.elements.push_back(build::fill_area(9, 4, 2, 38, 0x9F));
  add_texts(s, {{2, 6, "CONVERT KINTALLY FILES"},
                {3, 7, "FROM VERSION 6.X TO VERSION 7.X"},
                {5, 5, "THIS PROGRAM ASSUMES THAT THE FILES"},
                {6, 7, "TO BE CONVERTED ARE IN THE SAME"},
                {7, 10, "DIRECTORY AS THIS PROGRAM."},
                {12, 6, "PRESS \"ENTER\" TO CONVERT THE FILES"},
                {13, 15, "OR \"ESC\" TO EXIT"}});
  // The two texts on the fill area take its attribute.
  add_texts(s, {{9, 4, "IF YOUR DATA FILES ARE NOT VERSION 6.X"}, {10, 5, "RUN THE UPLIFT60.EXE PROGRAM FIRST!"}},
            own_text | attr_in_force);
  return s;
}

ScreenStructure progress_screen(ProgressFields& fields) {
  ScreenStructure s;
  s.attr = 0x4F;
  s.border = 0;
  s.height = 8;
  s.width = 40;
  add_frame(s, {3, 5});
  add_texts(s, {{4, 3, "CONVERTING"}, {6, 8, "PROCESSING RECORD"}, {7, 11, "OF"}, {7, 24, "RECORDS"}});
  fields.status_text = add(s, build::string_field(2, 3, 36, s.attr));
  fields.file_desc = add(s, build::string_field(4, 14, 25, s.attr));
  // "PROCESSING RECORD" ends at column 24, so the count starts after one blank; the total below
  // has columns 14 to 23 before "RECORDS".
  fields.record_count = add(s, build::numeric_field(6, 26, values::counter_picture(9), s.attr));
  fields.record_total = add(s, build::numeric_field(7, 14, values::counter_picture(9), s.attr));
  return s;
}

}  // namespace kt::upgrade67
