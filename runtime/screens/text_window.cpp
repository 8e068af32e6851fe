/*
 * Saves, restores and draws on rectangles of the display. Callers count rows and columns from 1,
 * and 1 is taken off where a cell is reached. save() has to run before anything is drawn over the
 * rectangle, and restore() walks it in the same order, so the k-th cell saved returns to its own
 * place.
 */
#include "runtime/screens/text_window.h"

#include <string>

namespace kt::screens {

namespace {
bool on_display(int row, int col) {
  return row >= 1 && row <= platform::display_rows && col >= 1 && col <= platform::display_cols;
}
}  // namespace

void SavedArea::save(const platform::Display& d, Rect r) {
  rect_ = r;
  cells_.clear();
  // Positions off the display still store a default cell, which keeps the indexes in step for
  // restore().
  for (int row = r.top; row <= r.bottom; ++row)
    for (int col = r.left; col <= r.right; ++col)
      cells_.push_back(on_display(row, col) ? d.at(row - 1, col - 1) : platform::Cell{});
}

void SavedArea::restore(platform::Display& d) const {
  std::size_t k = 0;
  for (int row = rect_.top; row <= rect_.bottom; ++row)
    for (int col = rect_.left; col <= rect_.right; ++col, ++k)
      if (on_display(row, col) && k < cells_.size()) d.put(row - 1, col - 1, cells_[k]);
}

void draw_framed_window(platform::Display& d, Rect r, std::uint8_t attr) {
  // The right edge must lie beyond the left one, since a negative width would become a huge size.
  // Columns 16 to 65 give 48.
  const auto inner = static_cast<std::size_t>(r.right - r.left - 1);
  for (int row = r.top; row <= r.bottom; ++row) {
    std::string line;
    if (row == r.top)
      line = '\xC9' + std::string(inner, '\xCD') + '\xBB';
    else if (row == r.bottom)
      line = '\xC8' + std::string(inner, '\xCD') + '\xBC';
    else
      line = '\xBA' + std::string(inner, ' ') + '\xBA';
    write_at(d, row, r.left, line, attr);
  }
}

void write_at(platform::Display& d, int row, int col, std::string_view text, std::uint8_t attr) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int c = col + static_cast<int>(i);
    if (on_display(row, c)) d.put_char(row - 1, c - 1, static_cast<std::uint8_t>(text[i]), attr);
  }
}

}  // namespace kt::screens
