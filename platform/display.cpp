// The display cells and the operations on rectangles of them.
#include "platform/display.h"

#include <algorithm>

namespace kt::platform {

namespace {

bool inside(int row, int col) {
  return row >= 0 && row < display_rows && col >= 0 && col < display_cols;
}

// A rectangle clipped to the display; empty when nothing of it is on it.
struct Rect {
  // All four bounds are inclusive, so a single cell has top equal to bottom and left equal to
  // right.
  int top, left, bottom, right;
  bool empty() const { return top > bottom || left > right; }
};

// A rectangle wholly outside comes out with crossed bounds, which empty() detects: a bottom of -1
// stays -1 while top becomes 0.
Rect clip(int top, int left, int bottom, int right) {
  return Rect{std::max(top, 0), std::max(left, 0), std::min(bottom, display_rows - 1),
              std::min(right, display_cols - 1)};
}

}  // namespace

Display::Display() { cells_.fill(Cell{}); }

Display::Display(const Display& other) { *this = other; }

Display& Display::operator=(const Display& other) {
  if (this == &other) return *this;
  // Both sides settle before the copy: the other so that its cells are complete, this one so that
  // its pending output cannot land on the copied cells later.
  other.settle();
  settle();
  cells_ = other.cells_;
  cursor_row_ = other.cursor_row_;
  cursor_col_ = other.cursor_col_;
  cursor_visible_ = other.cursor_visible_;
  border_ = other.border_;
  generation_ = other.generation_;
  return *this;
}

// One deferred writer is pending at a time. A different one is written out first, which keeps the
// output in order.
void Display::defer(Deferred& d) {
  if (deferred_ != &d) settle();
  deferred_ = &d;
}

// Drops the pending writer without writing it out; nothing happens if another one is pending.
void Display::forget(const Deferred& d) {
  if (deferred_ == &d) deferred_ = nullptr;
}

void Display::write_deferred() const {
  Deferred* d = deferred_;
  // Cleared before the call, because write_out may draw through put() or fill(), and their
  // settle() must not find the same writer again.
  deferred_ = nullptr;
  d->write_out();
}

void Display::put(int row, int col, Cell c) {
  settle();
  if (!inside(row, col)) return;
  Cell& cell = cells_[index(row, col)];
  // An unchanged cell leaves the generation alone, whereas fill and scroll_up raise it once for
  // any rectangle that is not empty.
  if (cell == c) return;
  cell = c;
  ++generation_;
}

void Display::fill(int top, int left, int bottom, int right, Cell c) {
  settle();
  Rect r = clip(top, left, bottom, right);
  if (r.empty()) return;
  for (int row = r.top; row <= r.bottom; ++row) {
    auto first = cells_.begin() + index(row, r.left);
    std::fill(first, first + (r.right - r.left + 1), c);
  }
  ++generation_;
}

// Text starting left of the display loses its first characters: "ABCD" at column -2 shows C and D
// in columns 0 and 1. It does not wrap at the right edge.
void Display::write_text(int row, int col, const std::string& text, std::uint8_t attr) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    int c = col + static_cast<int>(i);
    if (c >= display_cols) break;
    put(row, c, Cell{static_cast<std::uint8_t>(text[i]), attr});
  }
}

void Display::scroll_up(int top, int left, int bottom, int right, std::uint8_t attr) {
  settle();
  Rect r = clip(top, left, bottom, right);
  if (r.empty()) return;
  const int width = r.right - r.left + 1;
  // Going from the top down, each row is read before it is overwritten. A rectangle of one row
  // skips the loop and is just blanked.
  for (int row = r.top; row < r.bottom; ++row) {
    auto from = cells_.begin() + index(row + 1, r.left);
    std::copy(from, from + width, cells_.begin() + index(row, r.left));
  }
  auto last = cells_.begin() + index(r.bottom, r.left);
  std::fill(last, last + width, Cell{' ', attr});
  ++generation_;
}

// The position is stored as given, without clipping to the display.
void Display::set_cursor(int row, int col) {
  if (row == cursor_row_ && col == cursor_col_) return;
  cursor_row_ = row;
  cursor_col_ = col;
  ++generation_;
}

void Display::set_cursor_visible(bool v) {
  if (v == cursor_visible_) return;
  cursor_visible_ = v;
  ++generation_;
}

// Gives the raw character bytes, not UTF-8 as picture() does; a row outside the display reads as
// blanks.
std::string Display::row_text(int row) const {
  std::string text(display_cols, ' ');
  if (row < 0 || row >= display_rows) return text;
  for (int col = 0; col < display_cols; ++col) text[col] = static_cast<char>(at(row, col).ch);
  return text;
}

std::string Display::picture() const {
  std::string out;
  // Two bytes a cell is only an estimate, since line-drawing characters take three in UTF-8; the
  // string grows if needed.
  out.reserve(display_rows * (display_cols + 1) * 2);
  for (int row = 0; row < display_rows; ++row) {
    for (int col = 0; col < display_cols; ++col) append_utf8(out, cp437_to_unicode(at(row, col).ch));
    out += '\n';
  }
  return out;
}

}  // namespace kt::platform
