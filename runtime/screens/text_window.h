// The run time's own framed windows (halt window, stop prompt): saving the
// cells under them, the frame, and centred texts. Rows and columns from 1.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/display.h"

namespace kt::screens {

struct Rect {
  int top, left, bottom, right;  // inclusive
};

class SavedArea {
 public:
  void save(const platform::Display& d, Rect r);
  void restore(platform::Display& d) const;
  bool empty() const { return cells_.empty(); }

 private:
  Rect rect_{1, 1, 0, 0};
  std::vector<platform::Cell> cells_;
};

// Blanks the rectangle and draws a double-line frame on its edge.
void draw_framed_window(platform::Display& d, Rect r, std::uint8_t attr);
// Writes text from (row, col), clipped to the display.
void write_at(platform::Display& d, int row, int col, std::string_view text, std::uint8_t attr);

}  // namespace kt::screens
