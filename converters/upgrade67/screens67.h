// UPLIFT67's two screens: the opening screen of DO_IT and the progress screen
// of CONV_DATA.
#pragma once

#include "runtime/screens/screen_structure.h"

namespace kt::upgrade67 {

// Element indexes of the progress screen's fields.
struct ProgressFields {
  int status_text = -1;
  int file_desc = -1;
  int record_count = -1;
  int record_total = -1;
};

screens::ScreenStructure opening_screen();
screens::ScreenStructure progress_screen(ProgressFields& fields);

}  // namespace kt::upgrade67
