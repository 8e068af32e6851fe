// UPLIFT60's two screens: the question whether the files come from version
// 5.0 or later, and the conversion screen with its counts.
#pragma once

#include "runtime/screens/screen_structure.h"

namespace kt::upgrade60 {

// Field numbers of the question screen, as CURRENT_FIELD gives them.
namespace question_field {
inline constexpr int entry_stop = 1;
inline constexpr int choice = 2;
inline constexpr int prompt = 3;
}  // namespace question_field

// Element indexes of the conversion screen's fields.
struct ConversionFields {
  int status_text = -1;
  int file_desc = -1;
  int record_count = -1;
  int record_total = -1;
};

// The question screen; its YES/NO choice reads and stores `answer`.
screens::ScreenStructure question_screen(screens::FieldBinding answer);
screens::ScreenStructure conversion_screen(ConversionFields& fields);

}  // namespace kt::upgrade60
