// Where a screen opens on the display.
#pragma once

#include <optional>

namespace kt::screens {

// The area last cleared by CLEAR_AREA (1-based).
struct Window {
  int row = 1;
  int col = 1;
  int height = 0;
  int width = 0;
};

struct Placement {
  int top = 1;  // display row and column of the top-left cell, from 1
  int left = 1;
};

// Places a screen of h rows and w columns: from its own row and column when it
// has them, else from the current window (below it, or above it, or centred).
Placement place_screen(int h, int w, std::optional<long> own_row, std::optional<long> own_col, const Window& window);

}  // namespace kt::screens
