// Screen fields: their values live in the display cells of the open screen.
#include <algorithm>
#include <cstdlib>

#include "runtime/screens/screens.h"

namespace kt::screens {

namespace {
int field_width(const ScreenElement& e) { return e.width; }

bool is_numeric_field(const ScreenElement& e) { return e.kind == ElementKind::numeric_field && !e.picture.empty(); }

bool valid_element(const ScreenStructure& s, int element) {
  return element >= 0 && element < static_cast<int>(s.elements.size());
}
}  // namespace

// Checks everything a field access needs, and leaves row and col unset when it fails, so callers
// must test the result before using them. Repetitions count from 1, and the position is in display
// coordinates, also from 1.
bool Screens::field_position(const ScreenStructure& s, int element, int rep, int& row, int& col) const {
  if (!is_open(s) || !valid_element(s, element)) return false;
  const OpenScreen& o = stack_.back();
  if (rep < 1 || rep > repetitions(o, element)) return false;
  element_position(o, element, rep, row, col);
  return true;
}

bool Screens::write_field(const ScreenStructure& s, int element, int rep, std::string_view text) {
  int row, col;
  if (!field_position(s, element, rep, row, col)) return false;
  OpenScreen& o = stack_.back();
  const auto& e = s.elements[static_cast<std::size_t>(element)];
  // The text is cut or padded to exactly the field width, so a shorter value leaves nothing of the
  // old one behind. With width 5, "AB" is written as AB and three blanks. A negative width counts
  // as 0.
  std::string shown(text.substr(0, static_cast<std::size_t>(std::max(field_width(e), 0))));
  shown.resize(static_cast<std::size_t>(std::max(field_width(e), 0)), ' ');
  put_text(o, row, col, shown, o.attrs[static_cast<std::size_t>(element)].normal, false);
  return true;
}

std::optional<std::string> Screens::read_field(const ScreenStructure& s, int element, int rep) const {
  int row, col;
  if (!field_position(s, element, rep, row, col)) return std::nullopt;
  const auto& e = s.elements[static_cast<std::size_t>(element)];
  const auto& d = core_.platform().display;
  std::string out;
  for (int i = 0; i < field_width(e); ++i) {
    const int c = col + i;
    // Cells beyond the display edge read as blanks, which keeps the result as long as the field is
    // wide.
    out.push_back(row >= 1 && row <= platform::display_rows && c >= 1 && c <= platform::display_cols
                      ? static_cast<char>(d.at(row - 1, c - 1).ch)
                      : ' ');
  }
  return out;
}

bool Screens::write_number(const ScreenStructure& s, int element, int rep, double value) {
  // The index is checked here because the element is used before write_field makes its own checks.
  if (!valid_element(s, element)) return false;
  const auto& e = s.elements[static_cast<std::size_t>(element)];
  if (!is_numeric_field(e)) return false;
  const values::PictureView picture(e.picture.data());
  // format_picture writes straight into this buffer, so it must have its full width beforehand.
  std::string shown(picture.width(), ' ');
  values::format_picture(picture, value, reinterpret_cast<std::uint8_t*>(shown.data()));
  return write_field(s, element, rep, shown);
}

std::optional<double> Screens::read_number(const ScreenStructure& s, int element, int rep) const {
  auto text = read_field(s, element, rep);
  if (!text) return std::nullopt;
  // read_field has succeeded, so the index is known to be in range.
  const auto& e = s.elements[static_cast<std::size_t>(element)];
  // A field without a picture is read as plain text: strtod skips leading blanks, stops at the
  // first character that cannot belong to a number, and gives 0 for an all-blank field.
  if (!is_numeric_field(e)) return std::strtod(text->c_str(), nullptr);
  values::TextBuf number;
  values::deformat_picture(values::PictureView(e.picture.data()), values::view_of(*text), number);
  return std::strtod(number.view().str().c_str(), nullptr);
}

void Screens::draw_field_value(OpenScreen& o, int element) {
  const auto& e = o.screen->elements[static_cast<std::size_t>(element)];
  // A field with no variable keeps whatever its cells show.
  if (!e.variable) return;
  const std::uint8_t a = o.attrs[static_cast<std::size_t>(element)].normal;
  switch (e.kind) {
    case ElementKind::string_field:
      // Every repetition shows the same value, since the variable has no index for the repetition.
      for (int rep = 1; rep <= repetitions(o, element); ++rep) write_field(*o.screen, element, rep, e.variable.read());
      break;
    case ElementKind::numeric_field: {
      const double v = std::strtod(e.variable.read().c_str(), nullptr);
      // write_number refuses a field with an empty picture, so such a field is left as it is.
      for (int rep = 1; rep <= repetitions(o, element); ++rep) write_number(*o.screen, element, rep, v);
      break;
    }
    case ElementKind::choice_field:
      // Items carry their own positions counted from the screen's top-left cell; the element's own
      // row and column play no part.
      for (const auto& item : e.items) put_text(o, o.top + item.row - 1, o.left + item.col - 1, item.text, a, true);
      break;
    default:
      break;
  }
}

void Screens::SHOW_FIELDS(std::optional<int> first, std::optional<int> last) {
  if (stack_.empty()) return;
  OpenScreen& o = stack_.back();
  const int from = std::max(first.value_or(1), 1);
  // Fields are numbered from 1. The default end is cut to the field count, and a range whose start
  // lies past its end draws nothing.
  const int to = std::min(last.value_or(30000), o.screen->field_count());
  for (int n = from; n <= to; ++n) draw_field_value(o, o.screen->field_element(n));
}

}  // namespace kt::screens
