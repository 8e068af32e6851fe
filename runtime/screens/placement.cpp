#include "runtime/screens/placement.h"

#include <algorithm>

#include "platform/display.h"

namespace kt::screens {

namespace {
constexpr long rows = platform::display_rows;
constexpr long cols = platform::display_cols;

long place_row(long r, long h) {
  if (rows - (r + 1) + 1 >= h) return r + 1;
  if (h <= r - 1) return r - h;
  return (rows - h) / 2 + 1;
}

long place_col(long c, long o, long w) {
  c = std::clamp(c, 1L, cols);
  if (cols - (c + o) + 1 >= w) return c + o;
  if (w <= c) return c - w + 1;
  return (cols - w) / 2 + 1;
}
}  // namespace

Placement place_screen(int h, int w, std::optional<long> own_row, std::optional<long> own_col, const Window& window) {
  const long r = own_row ? *own_row - 1 : window.row;
  const long c = own_col ? *own_col : window.col;
  const long o = (own_row || own_col) ? 0 : window.width;
  // A position off the display (row 0, or a screen larger than the display)
  // still starts on the display.
  const long top = std::clamp(place_row(r, h), 1L, rows);
  const long left = std::clamp(place_col(c, o, w), 1L, cols);
  return {static_cast<int>(top), static_cast<int>(left)};
}

}  // namespace kt::screens
