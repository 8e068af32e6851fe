// Opening and closing screens, and CLEAR_AREA.
#include <algorithm>
#include <new>

#include "runtime/screens/screens.h"

namespace kt::screens {

namespace {
constexpr int rows = platform::display_rows;
constexpr int cols = platform::display_cols;

// The effective attribute of a screen before the override: the declared one
// (or the one in force) with blink, bright and the exchange applied in the
// order 0, 1, 3, 2.
std::uint8_t screen_attribute(const ScreenStructure& s, std::uint8_t in_force) {
  std::uint8_t a = (s.flags & screen_flag::attr_in_force) ? in_force : s.attr;
  // Blink and bright are set before the exchange, which therefore works on the combined value:
  // 0x17 with both becomes 0x9F first.
  if (s.flags & screen_flag::blink) a = static_cast<std::uint8_t>(a | 0x80);
  if (s.flags & screen_flag::bright) a = static_cast<std::uint8_t>(a | 0x08);
  if (s.flags & screen_flag::swap) a = swap_colours(a);
  return a;
}
}  // namespace

Screens::Screens(Core& core, Colours& colours, Keyboard& keyboard, Sound& sound, ScreenHooks hooks)
    : core_(core), colours_(colours), keyboard_(keyboard), sound_(sound), hooks_(std::move(hooks)) {}

void Screens::CLEAR_AREA(std::optional<int> row, std::optional<int> col, std::optional<int> nrows,
                         std::optional<int> ncols) {
  // Positions off the display move to the nearest edge, and sizes are cut to what remains from
  // there. A size of 0 clears nothing.
  const int r = std::clamp(row.value_or(1), 1, rows);
  const int c = std::clamp(col.value_or(1), 1, cols);
  const int h = std::clamp(nrows.value_or(rows - r + 1), 0, rows - r + 1);
  const int w = std::clamp(ncols.value_or(cols - c + 1), 0, cols - c + 1);
  // The area is recorded even when it is empty, because open_record places later screens by it.
  window_ = {r, c, h, w};
  auto& d = display();
  const std::uint8_t attr = colours_.map_attribute(colours_.current());
  for (int i = r; i < r + h; ++i) {
    for (int j = c; j < c + w; ++j) {
      const std::uint8_t keep = d.at(i - 1, j - 1).attr;
      // Without a colour override only the character is blanked, and each cell keeps the attribute
      // it had.
      d.put_char(i - 1, j - 1, ' ', colours_.override_on() ? attr : keep);
    }
  }
}

void Screens::OPEN_SCREEN(const ScreenStructure& s) {
  try {
    open_record(s);
  } catch (const std::bad_alloc&) {
    core_.halt("", err::insufficient_memory);
  }
}

void Screens::open_record(const ScreenStructure& s) {
  // A screen that takes the whole display first closes all others, so it is the bottom of the
  // stack when opened and has nothing beneath it to save.
  if (s.whole_display()) {
    while (!stack_.empty()) close_top();
  }
  stack_.emplace_back();
  OpenScreen& o = stack_.back();
  // Only the address is kept, so the structure must outlive its time on the stack.
  o.screen = &s;
  o.owner = hooks_.current_module ? hooks_.current_module() : values::global_module;
  o.attr = colours_.through_override(screen_attribute(s, colours_.in_force()));
  // The screen's attribute becomes the one in force, so a screen opened on top with attr_in_force
  // inherits it; close_top sets it back.
  colours_.set_in_force(o.attr);
  if (!colours_.border_override_on()) display().set_border(colours_.map_border(s.border));
  if (s.whole_display()) {
    o.top = 1;
    o.left = 1;
    o.height = rows;
    o.width = cols;
  } else {
    // A position is asked for only when the screen defines one; otherwise it stays empty and
    // place_screen falls back on the window.
    std::optional<long> own_row, own_col;
    if (s.row) own_row = s.row();
    if (s.col) own_col = s.col();
    const Placement p = place_screen(s.height, s.width, own_row, own_col, window_);
    o.top = p.top;
    o.left = p.left;
    // The part that would run off the display is cut. On 25 rows, a 30-row screen is placed at row
    // 1 and keeps 25 rows.
    o.height = std::min(s.height, rows - p.top + 1);
    o.width = std::min(s.width, cols - p.left + 1);
  }
  // prepare has to come before draw: it saves the cells underneath and then blanks the area the
  // elements are drawn on.
  prepare(o);
  draw(o);
  o.next_field = input_field_from(o, 1);
}

void Screens::prepare(OpenScreen& o) {
  auto& d = display();
  const platform::Cell blank{' ', colours_.map_attribute(o.attr)};
  // A whole-display screen saves no cells and leaves saved false, which tells close_top to clear
  // the display instead of restoring it.
  if (!o.screen->whole_display()) {
    o.cells.reserve(static_cast<std::size_t>(o.height * o.width));
    for (int r = 0; r < o.height; ++r)
      for (int c = 0; c < o.width; ++c) o.cells.push_back(d.at(o.top - 1 + r, o.left - 1 + c));
    o.saved = true;
  }
  // fill takes corners counted from 0 and inclusive, hence the 2 subtracted: top 5 and height 3
  // cover display rows 5 to 7, which are 4 to 6 here. An empty area is skipped because its last
  // row or column would come before its first.
  if (o.height > 0 && o.width > 0) d.fill(o.top - 1, o.left - 1, o.top + o.height - 2, o.left + o.width - 2, blank);
}

// An element outside a group, or with a group index out of range, appears once. A down or across
// count below 1 counts as 1.
int Screens::repetitions(const OpenScreen& o, int element) const {
  const auto& e = o.screen->elements[static_cast<std::size_t>(element)];
  if (e.group < 0 || e.group >= static_cast<int>(o.screen->elements.size())) return 1;
  const auto& g = o.screen->elements[static_cast<std::size_t>(e.group)];
  return std::max(g.down, 1) * std::max(g.across, 1);
}

void Screens::element_position(const OpenScreen& o, int element, int rep, int& row, int& col) const {
  const auto& e = o.screen->elements[static_cast<std::size_t>(element)];
  row = o.top + e.row - 1;
  col = o.left + e.col - 1;
  if (repetitions(o, element) > 1) {
    const auto& g = o.screen->elements[static_cast<std::size_t>(e.group)];
    const int down = std::max(g.down, 1);
    // Repetitions run down a column first, then on to the next. With 3 down and 2 across,
    // repetition 5 gives 4 % 3 = 1 and 4 / 3 = 1: the second row of the second column.
    row += g.row_step * ((rep - 1) % down);
    col += g.col_step * ((rep - 1) / down);
  }
}

// Writes text clipped to the screen's rectangle, so elements may reach past its edges. Positions
// count from 1 on the display. The colour mapping happens here, so callers pass the unmapped
// attribute.
void Screens::put_text(const OpenScreen& o, int row, int col, std::string_view text, std::uint8_t attr,
                       bool transparent) {
  if (row < o.top || row >= o.top + o.height) return;
  auto& d = display();
  const std::uint8_t shown = colours_.map_attribute(attr);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int c = col + static_cast<int>(i);
    if (c < o.left || c >= o.left + o.width) continue;
    const auto ch = static_cast<std::uint8_t>(text[i]);
    // Zero characters leave the cell untouched, which is how a frame's side rows keep what is
    // inside them.
    if (transparent && ch == 0) continue;
    d.put_char(row - 1, c - 1, ch, shown);
  }
}

void Screens::draw(OpenScreen& o) {
  const auto& elems = o.screen->elements;
  const int n = static_cast<int>(elems.size());
  // Pass 1: fill areas, remembering the attribute each gives its cells.
  std::vector<int> filled(static_cast<std::size_t>(o.height * o.width), -1);
  for (int i = 0; i < n; ++i) {
    const auto& e = elems[static_cast<std::size_t>(i)];
    if (e.kind != ElementKind::fill_area) continue;
    const std::uint8_t a = colours_.through_override(e.attr);
    const std::string blanks(static_cast<std::size_t>(std::max(e.width, 0)), ' ');
    for (int rep = 1; rep <= repetitions(o, i); ++rep) {
      int row, col;
      element_position(o, i, rep, row, col);
      for (int r = row; r < row + e.height; ++r) {
        put_text(o, r, col, blanks, a, false);
        for (int c = col; c < col + e.width; ++c) {
          // The same limits as in put_text keep the index within the map. Where areas overlap, the
          // later one wins here as it does on the display.
          if (r >= o.top && r < o.top + o.height && c >= o.left && c < o.left + o.width)
            filled[static_cast<std::size_t>((r - o.top) * o.width + (c - o.left))] = a;
        }
      }
    }
  }
  // Pass 2: each element's attribute and highlight.
  o.attrs.assign(elems.size(), ElementAttrs{});
  for (int i = 0; i < n; ++i) {
    const auto& e = elems[static_cast<std::size_t>(i)];
    std::uint8_t own = e.attr;
    // Such an element takes the attribute of the fill area under its first cell, or the screen's
    // when there is none (-1 in the map). Only the first repetition is looked at, and its
    // attribute serves them all. This needs the finished map, so it cannot be merged into pass 1.
    if (e.flags & element_flag::attr_in_force) {
      int row, col;
      element_position(o, i, 1, row, col);
      own = o.attr;
      if (row >= o.top && row < o.top + o.height && col >= o.left && col < o.left + o.width) {
        const int f = filled[static_cast<std::size_t>((row - o.top) * o.width + (col - o.left))];
        if (f >= 0) own = static_cast<std::uint8_t>(f);
      }
    }
    auto& a = o.attrs[static_cast<std::size_t>(i)];
    a.normal = colours_.through_override(own);
    a.highlight = colours_.through_override(own, (e.flags & element_flag::highlight_swap) != 0);
  }
  // Pass 3: texts, fields (blank) and choice items.
  for (int i = 0; i < n; ++i) {
    const auto& e = elems[static_cast<std::size_t>(i)];
    const std::uint8_t a = o.attrs[static_cast<std::size_t>(i)].normal;
    // Fields are only painted blank in this pass; their values are drawn by draw_field_value.
    for (int rep = 1; rep <= repetitions(o, i); ++rep) {
      int row, col;
      element_position(o, i, rep, row, col);
      switch (e.kind) {
        case ElementKind::fixed_text:
          put_text(o, row, col, e.shown_text(), a, true);
          break;
        case ElementKind::string_field:
          put_text(o, row, col, std::string(static_cast<std::size_t>(std::max(e.width, 0)), ' '), a, false);
          break;
        case ElementKind::numeric_field:
          put_text(o, row, col, std::string(static_cast<std::size_t>(std::max(e.width, 0)), ' '), a, false);
          break;
        case ElementKind::choice_field:
          for (const auto& item : e.items)
            put_text(o, o.top + item.row - 1, o.left + item.col - 1, item.text, a, true);
          break;
        default:
          break;
      }
    }
  }
}

// Puts the cells back in the row-by-row order in which prepare saved them; the two loops must stay
// alike.
void Screens::restore(OpenScreen& o) {
  if (!o.saved) return;
  auto& d = display();
  std::size_t k = 0;
  for (int r = 0; r < o.height; ++r)
    for (int c = 0; c < o.width; ++c) d.put(o.top - 1 + r, o.left - 1 + c, o.cells[k++]);
}

void Screens::close_top() {
  // The lines below rely on halt not returning, since back() needs a stack that is not empty.
  if (stack_.empty()) core_.halt("", err::screen_stack_empty);
  OpenScreen& o = stack_.back();
  restore(o);
  // Copied before the pop, which destroys the record that o refers to.
  const bool saved = o.saved;
  stack_.pop_back();
  if (!stack_.empty()) {
    const OpenScreen& below = stack_.back();
    if (!colours_.border_override_on()) display().set_border(colours_.map_border(below.screen->border));
    // The screen below takes over again: its border and attribute replace those of the closed one,
    // while its cells have already come back through restore.
    colours_.set_in_force(colours_.through_override(below.attr));
  } else if (!saved) {
    // Reached only when the last screen had saved nothing, so there are no old cells to show and
    // the display is cleared in the attribute in force.
    display().fill(0, 0, rows - 1, cols - 1, platform::Cell{' ', colours_.map_attribute(colours_.in_force())});
  }
}

void Screens::CLOSE_SCREEN(const ScreenStructure& s) {
  if (is_open(s)) close_top();
}

// Closes from the top down to an earlier stack size; a depth at or above the present size closes
// nothing.
void Screens::close_since(std::size_t depth) {
  while (stack_.size() > depth) close_top();
}

// Stops at the first screen with another owner, so screens of this owner lying beneath it stay
// open.
void Screens::close_owned_by(values::ModuleId owner) {
  while (!stack_.empty() && stack_.back().owner == owner) close_top();
}

}  // namespace kt::screens
