#include "converters/upgrade67/screens67.h"

#include <string>

namespace kt::upgrade67 {

namespace {

using screens::ElementKind;
using screens::ScreenElement;
using screens::ScreenStructure;

ScreenElement text(int row, int col, std::string s, std::uint8_t attr, std::uint16_t flags = 0) {
  ScreenElement e;
  e.kind = ElementKind::fixed_text;
  e.flags = static_cast<std::uint16_t>(flags | screens::element_flag::own_text);
  e.attr = attr;
  e.row = row;
  e.col = col;
  e.text = std::move(s);
  return e;
}

// A frame line: left corner, width - 2 fill characters, right corner.
std::string line(int width, char left, char fill, char right) {
  return std::string(1, left) + std::string(static_cast<std::size_t>(width - 2), fill) + std::string(1, right);
}

constexpr char dbl_top_left = '\xC9', dbl_horizontal = '\xCD', dbl_top_right = '\xBB';
constexpr char dbl_vertical = '\xBA';
constexpr char sep_left = '\xC7', single_horizontal = '\xC4', sep_right = '\xB6';
constexpr char dbl_bottom_left = '\xC8', dbl_bottom_right = '\xBC';

// The frame of a screen: top and bottom edges, separators on the given rows,
// side edges on every other row.
void frame(ScreenStructure& s, std::initializer_list<int> separators) {
  const int h = s.height, w = s.width;
  s.elements.push_back(text(1, 1, line(w, dbl_top_left, dbl_horizontal, dbl_top_right), s.attr));
  for (int r = 2; r < h; ++r) {
    bool separator = false;
    for (int sr : separators) separator = separator || sr == r;
    if (separator) {
      s.elements.push_back(text(r, 1, line(w, sep_left, single_horizontal, sep_right), s.attr));
    } else {
      s.elements.push_back(text(r, 1, std::string(1, dbl_vertical), s.attr));
      s.elements.push_back(text(r, w, std::string(1, dbl_vertical), s.attr));
    }
  }
  s.elements.push_back(text(h, 1, line(w, dbl_bottom_left, dbl_horizontal, dbl_bottom_right), s.attr));
}

}  // namespace

ScreenStructure opening_screen() {
  ScreenStructure s;
  s.attr = 0x1F;
  s.border = 0;
  s.height = 14;
  s.width = 43;
  frame(s, {4, 8, 11});
  ScreenElement fill;
  fill.kind = ElementKind::fill_area;
  fill.attr = 0x9F;
  fill.row = 9;
  fill.col = 4;
  fill.height = 2;
  fill.width = 38;
  s.elements.push_back(fill);
  const std::uint8_t a = s.attr;
  s.elements.push_back(text(2, 6, "CONVERT KINTALLY FILES", a));
  s.elements.push_back(text(3, 7, "FROM VERSION 6.X TO VERSION 7.X", a));
  s.elements.push_back(text(5, 5, "THIS PROGRAM ASSUMES THAT THE FILES", a));
  s.elements.push_back(text(6, 7, "TO BE CONVERTED ARE IN THE SAME", a));
  s.elements.push_back(text(7, 10, "DIRECTORY AS THIS PROGRAM.", a));
  // The two texts on the fill area take its attribute.
  s.elements.push_back(text(9, 4, "IF YOUR DATA FILES ARE NOT VERSION 6.X", a, screens::element_flag::attr_in_force));
  s.elements.push_back(text(10, 5, "RUN THE UPLIFT60.EXE PROGRAM FIRST!", a, screens::element_flag::attr_in_force));
  s.elements.push_back(text(12, 6, "PRESS \"ENTER\" TO CONVERT THE FILES", a));
  s.elements.push_back(text(13, 15, "OR \"ESC\" TO EXIT", a));
  return s;
}

ScreenStructure progress_screen(ProgressFields& fields) {
  ScreenStructure s;
  s.attr = 0x4F;
  s.border = 0;
  s.height = 8;
  s.width = 40;
  frame(s, {3, 5});
  const std::uint8_t a = s.attr;
  s.elements.push_back(text(4, 3, "CONVERTING", a));
  s.elements.push_back(text(6, 8, "PROCESSING RECORD", a));
  s.elements.push_back(text(7, 11, "OF", a));
  s.elements.push_back(text(7, 24, "RECORDS", a));
  auto add_string_field = [&](int row, int col, int width) {
    ScreenElement e;
    e.kind = ElementKind::string_field;
    e.attr = a;
    e.row = row;
    e.col = col;
    e.width = width;
    s.elements.push_back(e);
    return static_cast<int>(s.elements.size()) - 1;
  };
  auto add_counter = [&](int row, int col) {
    ScreenElement e;
    e.kind = ElementKind::numeric_field;
    e.attr = a;
    e.row = row;
    e.col = col;
    e.picture = screens::NumericPicture::counter(9);
    e.width = e.picture.width();
    s.elements.push_back(e);
    return static_cast<int>(s.elements.size()) - 1;
  };
  fields.status_text = add_string_field(2, 3, 36);
  fields.file_desc = add_string_field(4, 14, 25);
  fields.record_count = add_counter(6, 26);
  fields.record_total = add_counter(7, 14);
  return s;
}

}  // namespace kt::upgrade67
