// Screen structures: the constant that describes one window (size, colours,
// optional position, and its elements: fixed texts, screen fields, repeat
// groups, fill areas and input fields).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/values/picture.h"

namespace kt::screens {

// Flags of a screen structure.
namespace screen_flag {
inline constexpr std::uint16_t attr_in_force = 0x0001;  // take the attribute in force before opening
inline constexpr std::uint16_t blink = 0x0002;
inline constexpr std::uint16_t swap = 0x0004;    // exchange foreground and background
inline constexpr std::uint16_t bright = 0x0008;
inline constexpr std::uint16_t prepare = 0x0010;  // other preparation of the window (not used)
}  // namespace screen_flag

// Flags of a screen element.
namespace element_flag {
inline constexpr std::uint16_t attr_in_force = 0x0001;  // the attribute already in force at its first cell
inline constexpr std::uint16_t own_text = 0x0020;
inline constexpr std::uint16_t highlight_swap = 0x0040;  // highlight: foreground and background exchanged
inline constexpr std::uint16_t packed = 0x0080;          // text run-length packed (0xFF, c, n)
inline constexpr std::uint16_t choice_wrap = 0x0100;     // Tab wraps; Down below the last row stores
inline constexpr std::uint16_t choice_pick_stores = 0x1000;  // a character that picks an item stores it
}  // namespace element_flag

enum class ElementKind : std::uint8_t {
  fixed_text,
  string_field,
  numeric_field,
  repeat_group,
  fill_area,
  entry_stop,
  choice_field,
  prompt_field,
};

// The variable a field is bound to, read and written as text.
struct FieldBinding {
  std::function<std::string()> read;
  std::function<void(std::string_view)> write;
  explicit operator bool() const { return static_cast<bool>(read); }
};

struct ChoiceItem {
  std::string text;
  int row = 1;
  int col = 1;
};

struct ScreenElement {
  ElementKind kind = ElementKind::fixed_text;
  std::uint16_t flags = 0;
  std::uint8_t attr = 0x07;
  int row = 1;  // relative to the screen's top-left cell, from 1
  int col = 1;
  int group = -1;  // index of the repeat group element it belongs to, or -1

  std::string text;        // fixed text (packed when flagged); prompt text
  int width = 0;           // string field; fill area
  int height = 0;          // fill area
  std::vector<std::uint8_t> picture;  // numeric field: its coded numeric picture
  int down = 1;            // repeat group
  int across = 1;
  int row_step = 0;
  int col_step = 0;
  std::vector<ChoiceItem> items;  // choice field
  FieldBinding variable;          // string and numeric fields, entry stops, choice fields
  // The variable table entry that names this screen field (its module and
  // its offset in that module's table), for fields reached through handles.
  std::uint16_t entry_module = 0xFFFF;
  std::uint16_t entry_offset = 0;

  bool is_field() const;
  bool is_input() const;
  // The characters the element shows, packed text expanded.
  std::string shown_text() const;
};

// A screen's row or column: a numeric constant or variable, read at opening.
using ScreenPosition = std::function<long()>;

struct ScreenStructure {
  std::uint8_t attr = 0x07;
  std::uint16_t flags = 0;
  std::uint8_t border = 0;
  int height = 0;  // 0: the whole display
  int width = 0;
  ScreenPosition row;  // none when empty
  ScreenPosition col;
  std::vector<ScreenElement> elements;

  bool whole_display() const { return height == 0; }
  // Field numbers count the screen fields and input fields from 1, in order.
  int field_count() const;
  // The element index of field n, or -1.
  int field_element(int n) const;
};

// Expands run-length packed text: each 0xFF, c, n becomes n copies of c.
std::string unpack_text(std::string_view packed);

}  // namespace kt::screens
