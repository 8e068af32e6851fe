/*
 * Builds the elements of a screen structure as plain values, each starting from the same five
 * common settings and then given the data of its kind. Frames are made of fixed texts, one per
 * row, with their long runs packed. The functions that take a structure append to its element list
 * in call order and use its attribute at that moment, so the size and attribute must be set before
 * the frame and texts are added.
 */
#include "runtime/screens/screen_builder.h"

#include <algorithm>

namespace kt::screens::build {

namespace {
ScreenElement element(ElementKind kind, int row, int col, std::uint16_t flags, std::uint8_t attr) {
  ScreenElement e;
  e.kind = kind;
  e.row = row;
  e.col = col;
  e.flags = flags;
  e.attr = attr;
  return e;
}
}  // namespace

ScreenElement fixed_text(int row, int col, std::string text, std::uint16_t flags, std::uint8_t attr) {
  auto e = element(ElementKind::fixed_text, row, col, flags, attr);
  e.text = std::move(text);
  return e;
}

ScreenElement string_field(int row, int col, int width, std::uint8_t attr, std::uint16_t flags) {
  auto e = element(ElementKind::string_field, row, col, flags, attr);
  e.width = width;
  return e;
}

ScreenElement numeric_field(int row, int col, std::vector<std::uint8_t> picture, std::uint8_t attr,
                            std::uint16_t flags) {
  auto e = element(ElementKind::numeric_field, row, col, flags, attr);
  e.picture = std::move(picture);
  // The width is read from e.picture, since the parameter has already been moved from. An empty
  // picture has no data to view and gives width 0.
  e.width = e.picture.empty() ? 0 : static_cast<int>(values::PictureView(e.picture.data()).width());
  return e;
}

ScreenElement fill_area(int row, int col, int height, int width, std::uint8_t attr) {
  auto e = element(ElementKind::fill_area, row, col, 0, attr);
  e.height = height;
  e.width = width;
  return e;
}

ScreenElement repeat_group(int down, int across, int row_step, int col_step) {
  auto e = element(ElementKind::repeat_group, 1, 1, 0, 0x07);
  e.down = down;
  e.across = across;
  e.row_step = row_step;
  e.col_step = col_step;
  return e;
}

ScreenElement entry_stop(int row, int col) { return element(ElementKind::entry_stop, row, col, 0, 0x07); }

ScreenElement choice_field(int row, int col, std::vector<ChoiceItem> items, FieldBinding variable,
                           std::uint16_t flags, std::uint8_t attr) {
  auto e = element(ElementKind::choice_field, row, col, flags, attr);
  e.items = std::move(items);
  e.variable = std::move(variable);
  return e;
}

ScreenElement prompt_field(int row, int col, std::string text, std::uint8_t attr, std::uint16_t flags) {
  // own_text is added whatever flags the caller passes, because the text is stored in the element
  // itself.
  auto e = element(ElementKind::prompt_field, row, col, flags | element_flag::own_text, attr);
  e.text = std::move(text);
  return e;
}

// Each run is three characters: 0xFF, the character and a count. The count has to fit one byte, so
// 300 copies become a run of 255 and a run of 45. A count of 0 or less gives an empty string.
std::string run(char c, int n) {
  std::string s;
  while (n > 0) {
    const int k = std::min(n, 255);
    s += '\xFF';
    s += c;
    s += static_cast<char>(k);
    n -= k;
  }
  return s;
}

std::vector<ScreenElement> double_frame(int height, int width, std::initializer_list<int> separators,
                                        std::uint16_t flags, std::uint8_t attr) {
  const int inner = width - 2;
  // The lines hold runs in packed form, so the packed flag has to go with them whatever flags the
  // caller chose.
  const auto packed = static_cast<std::uint16_t>(flags | element_flag::packed);
  std::vector<ScreenElement> out;
  for (int row = 1; row <= height; ++row) {
    std::string line;
    // The edges are tested first, so a separator given for row 1 or for the last row has no
    // effect. A height of 1 gives the top edge alone.
    if (row == 1)
      line = '\xC9' + run('\xCD', inner) + '\xBB';
    else if (row == height)
      line = '\xC8' + run('\xCD', inner) + '\xBC';
    else if (std::find(separators.begin(), separators.end(), row) != separators.end())
      line = '\xC7' + run('\xC4', inner) + '\xB6';
    else
      line = '\xBA' + run('\0', inner) + '\xBA';
    out.push_back(fixed_text(row, 1, std::move(line), packed, attr));
  }
  return out;
}

void add_texts(ScreenStructure& s, std::initializer_list<TextAt> texts, std::uint16_t flags) {
  for (const auto& t : texts) s.elements.push_back(fixed_text(t.row, t.col, t.text, flags, s.attr));
}

void add_frame(ScreenStructure& s, std::initializer_list<int> separators) {
  // Texts are drawn in element order, so texts added after the frame appear over its lines.
  for (auto& e : double_frame(s.height, s.width, separators, element_flag::own_text, s.attr))
    s.elements.push_back(std::move(e));
}

// The index stays right as long as elements are only appended; inserting or removing an earlier
// one shifts it.
int add(ScreenStructure& s, ScreenElement e) {
  s.elements.push_back(std::move(e));
  return static_cast<int>(s.elements.size()) - 1;
}

}  // namespace kt::screens::build
