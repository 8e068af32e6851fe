/*
 * Runs one choice field. run draws the items, takes the starting one from the bound variable, then
 * loops: highlight, wait for a key, remove the highlight, act. on_key turns the key into a Step
 * and moves current_ with the help of the search methods, which return an index and change nothing
 * themselves. Blank items are recognised from the display's cells, so the items must be drawn
 * before a key is handled.
 */
#include "runtime/screens/choice_field.h"

#include <cstdlib>
#include <string>

namespace kt::screens {

namespace {
std::string_view trim_right(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Puts the display's cursor back as it was when the field began.
class CursorKept {
 public:
  explicit CursorKept(platform::Display& d)
      : d_(d), row_(d.cursor_row()), col_(d.cursor_col()), visible_(d.cursor_visible()) {}
  // A copy would put the cursor back a second time when it is destroyed.
  CursorKept(const CursorKept&) = delete;
  CursorKept& operator=(const CursorKept&) = delete;
  ~CursorKept() {
    d_.set_cursor(row_, col_);
    d_.set_cursor_visible(visible_);
  }

 private:
  platform::Display& d_;
  int row_, col_;
  bool visible_;
};
}  // namespace

// The element index is not checked. field_ refers into the open screen, which must outlive this
// object, while attrs_ is a copy taken now.
ChoiceRun::ChoiceRun(Screens& screens, OpenScreen& open, int element)
    : screens_(screens),
      open_(open),
      field_(open.screen->elements[static_cast<std::size_t>(element)]),
      attrs_(open.attrs[static_cast<std::size_t>(element)]) {}

void ChoiceRun::draw_item(std::size_t i, bool highlight) {
  const auto& item = field_.items[i];
  // Item positions count from 1 within the screen: with open_.top at 5, an item in row 3 is drawn
  // in display row 7.
  screens_.put_text(open_, open_.top + item.row - 1, open_.left + item.col - 1, item.text,
                    highlight ? attrs_.highlight : attrs_.normal, true);
}

void ChoiceRun::show_cursor_on(std::size_t i) {
  const auto& item = field_.items[i];
  auto& d = screens_.display();
  const int row = open_.top + item.row - 1;
  const int col = open_.left + item.col - 1;
  const bool on_display = row >= 1 && row <= platform::display_rows && col >= 1 && col <= platform::display_cols;
  // set_cursor counts from 0. For an item outside the display the cursor is hidden instead of
  // being set out of range.
  if (on_display) d.set_cursor(row - 1, col - 1);
  d.set_cursor_visible(on_display);
}

void ChoiceRun::store() {
  if (field_.variable.write) field_.variable.write(field_.items[current_].text);
}

// Judges by the cells on the display, not by the item's text. Cells off the display are passed
// over, so an item wholly outside it, or one with empty text, counts as blank.
bool ChoiceRun::blank(std::size_t i) const {
  const auto& item = field_.items[i];
  const auto& d = screens_.display();
  for (std::size_t k = 0; k < item.text.size(); ++k) {
    const int row = open_.top + item.row - 1;
    const int col = open_.left + item.col - 1 + static_cast<int>(k);
    if (row < 1 || row > platform::display_rows || col < 1 || col > platform::display_cols) continue;
    const auto ch = d.at(row - 1, col - 1).ch;
    if (ch != ' ' && ch != 0) return false;
  }
  return true;
}

std::optional<std::size_t> ChoiceRun::along_row(std::size_t from, int dir) const {
  const auto& items = field_.items;
  std::size_t at = from;
  for (std::size_t step = 0; step < items.size(); ++step) {
    // The nearest item of the same row in the direction, or the one at the
    // other end of the row.
    std::optional<std::size_t> near, far;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i == at || items[i].row != items[at].row) continue;
      const int d = (items[i].col - items[at].col) * dir;
      if (d > 0 && (!near || (items[i].col - items[*near].col) * dir < 0)) near = i;
      // far is the item furthest the other way. Going right from column 35 among columns 5, 20 and
      // 35, near stays empty and far ends as column 5, which makes the move go round the row.
      if (d < 0 && (!far || (items[i].col - items[*far].col) * dir < 0)) far = i;
    }
    const auto next = near ? near : far;
    if (!next || *next == from) return std::nullopt;
    at = *next;
    if (!blank(at)) return at;
  }
  return std::nullopt;
}

std::optional<std::size_t> ChoiceRun::vertical(std::size_t from, int dir) const {
  const auto& items = field_.items;
  std::size_t at = from;
  for (std::size_t step = 0; step < items.size(); ++step) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if ((items[i].row - items[at].row) * dir <= 0) continue;
      if (!best) {
        best = i;
        continue;
      }
      // The nearest row wins, then the nearest column; on a tie the earlier item stays. From row
      // 2, column 20, an item at row 3, column 30 (gap 10) beats one at row 3, column 5 (gap 15).
      const int row_gap = std::abs(items[i].row - items[at].row) - std::abs(items[*best].row - items[at].row);
      const int col_gap = std::abs(items[i].col - items[at].col) - std::abs(items[*best].col - items[at].col);
      if (row_gap < 0 || (row_gap == 0 && col_gap < 0)) best = i;
    }
    if (!best) return std::nullopt;
    // The next pass measures from this item, so after a blank one the search goes on in the rows
    // beyond it.
    at = *best;
    if (!blank(at)) return at;
  }
  return std::nullopt;
}

// Walks in declaration order from the item after `from`. With wrap the last step lands on `from`
// again, so a sole item that is not blank is its own successor.
std::optional<std::size_t> ChoiceRun::in_order(std::size_t from, int dir, bool wrap) const {
  const auto n = static_cast<long>(field_.items.size());
  long at = static_cast<long>(from);
  for (long step = 0; step < n; ++step) {
    at += dir;
    if (at < 0 || at >= n) {
      if (!wrap) return std::nullopt;
      // at is signed so that it can pass below 0: with 4 items, -1 becomes 3 and 4 becomes 0.
      at = (at + n) % n;
    }
    if (!blank(static_cast<std::size_t>(at))) return static_cast<std::size_t>(at);
  }
  return std::nullopt;
}

std::optional<std::size_t> ChoiceRun::by_letter(KeyCode key) const {
  const auto& national = screens_.core().national();
  const auto c = national.to_upper(static_cast<std::uint8_t>(key & 0xFF));
  const std::size_t n = field_.items.size();
  // Starting after the current item and ending on it lets repeated presses of one letter go
  // through the items that share it.
  for (std::size_t k = 1; k <= n; ++k) {
    const std::size_t i = (current_ + k) % n;
    const auto& text = field_.items[i].text;
    if (text.empty() || text[0] == ' ' || blank(i)) continue;
    if (national.to_upper(static_cast<std::uint8_t>(text[0])) == c) return i;
  }
  return std::nullopt;
}

ChoiceRun::Step ChoiceRun::on_key(KeyCode key) {
  const bool wrap = (field_.flags & element_flag::choice_wrap) != 0;
  std::optional<std::size_t> to;
  switch (key) {
    case key::enter:
      return Step::store;
    case key::esc:
      return Step::back;
    case key::left:
    case key::right:
      to = along_row(current_, key == key::right ? 1 : -1);
      break;
    case key::up:
      to = vertical(current_, -1);
      if (!to) return Step::back;
      break;
    case key::down:
      to = vertical(current_, 1);
      // With no item below, Down leaves the field forward, and only the wrap flag makes it store
      // the current item too.
      if (!to) return wrap ? Step::store : Step::complete;
      break;
    case key::tab:
      to = in_order(current_, 1, wrap);
      // With wrap on, this is reached only when all items are blank.
      if (!to) return Step::complete;
      break;
    case key::shift_tab:
      to = in_order(current_, -1, wrap);
      if (!to) return Step::back;
      break;
    case key::home:
      // in_order never tests its starting item first, so item 0 is tested here.
      to = blank(0) ? in_order(0, 1, false) : std::optional<std::size_t>(0);
      break;
    case key::end: {
      const std::size_t last = field_.items.size() - 1;
      to = blank(last) ? in_order(last, -1, false) : std::optional<std::size_t>(last);
      break;
    }
    default:
      to = by_letter(key);
      if (!to) {
        screens_.sound().default_tone();
        return Step::stay;
      }
      current_ = *to;
      return (field_.flags & element_flag::choice_pick_stores) ? Step::store : Step::stay;
  }
  // Without a target, as for Left in a row of one item, current_ stays as it was.
  if (to) current_ = *to;
  return Step::stay;
}

ChoiceRun::Result ChoiceRun::run() {
  const auto& items = field_.items;
  // The code below indexes items without a check and by_letter divides by their count, so an empty
  // list must leave here.
  if (items.empty()) return Result::complete;
  for (std::size_t i = 0; i < items.size(); ++i) draw_item(i, false);
  current_ = 0;
  if (field_.variable.read) {
    const std::string value = field_.variable.read();
    for (std::size_t i = 0; i < items.size(); ++i) {
      // Trailing spaces count on neither side, so "YES" matches "YES  ". The first match wins;
      // without one, item 0 stays current.
      if (trim_right(items[i].text) == trim_right(value)) {
        current_ = i;
        break;
      }
    }
  }
  // The cursor stands on the current item while a key is awaited, so the
  // choice shows even where the highlight looks like the screen around it.
  const CursorKept cursor(screens_.display());
  for (;;) {
    draw_item(current_, true);
    show_cursor_on(current_);
    const KeyCode k = screens_.keyboard().wait_key();
    // Must come before on_key, which may change current_ and so leave the old item highlighted.
    draw_item(current_, false);
    switch (on_key(k)) {
      case Step::stay:
        break;
      case Step::store:
        store();
        return Result::complete;
      case Step::complete:
        return Result::complete;
      case Step::back:
        return Result::back;
    }
  }
}

}  // namespace kt::screens
