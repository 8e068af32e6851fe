// Helpers for declaring screen structures as data: one function per element
// kind, and the double-line frames with separator lines that the programs'
// windows carry.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/screens/screen_structure.h"

namespace kt::screens::build {

ScreenElement fixed_text(int row, int col, std::string text, std::uint16_t flags = element_flag::own_text,
                         std::uint8_t attr = 0x07);
ScreenElement string_field(int row, int col, int width, std::uint8_t attr = 0x07, std::uint16_t flags = 0);
// `picture`: a coded numeric picture (values::counter_picture and the like).
ScreenElement numeric_field(int row, int col, std::vector<std::uint8_t> picture, std::uint8_t attr = 0x07,
                            std::uint16_t flags = 0);
ScreenElement fill_area(int row, int col, int height, int width, std::uint8_t attr);
ScreenElement repeat_group(int down, int across, int row_step, int col_step);
ScreenElement entry_stop(int row, int col);
ScreenElement choice_field(int row, int col, std::vector<ChoiceItem> items, FieldBinding variable,
                           std::uint16_t flags, std::uint8_t attr = 0x07);
ScreenElement prompt_field(int row, int col, std::string text, std::uint8_t attr = 0x07, std::uint16_t flags = 0);

// Run-length packed text: n copies of c.
std::string run(char c, int n);

// The frame of a window of `height` rows and `width` columns as fixed texts:
// top and bottom edges, separator lines on `separators`, side edges on every
// other row with the inside left transparent. Each text has `flags`.
std::vector<ScreenElement> double_frame(int height, int width, std::initializer_list<int> separators,
                                        std::uint16_t flags = element_flag::own_text | element_flag::attr_in_force,
                                        std::uint8_t attr = 0x07);

// Building a window's elements in its own colour attribute.
struct TextAt {
  int row, col;
  std::string text;
};
// Fixed texts with `flags`, each in the window's attribute.
void add_texts(ScreenStructure& s, std::initializer_list<TextAt> texts,
               std::uint16_t flags = element_flag::own_text);
// The window's double-line frame in its attribute.
void add_frame(ScreenStructure& s, std::initializer_list<int> separators);
// Appends an element and gives its index.
int add(ScreenStructure& s, ScreenElement e);

}  // namespace kt::screens::build
