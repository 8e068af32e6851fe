/*
 * Sorts screen elements into fields and inputs by kind, numbers the fields by walking the elements
 * in order, and expands run-length packed text for showing.
 */
#include "runtime/screens/screen_structure.h"

namespace kt::screens {

bool ScreenElement::is_field() const {
  switch (kind) {
    case ElementKind::string_field:
    case ElementKind::numeric_field:
    case ElementKind::entry_stop:
    case ElementKind::choice_field:
    case ElementKind::prompt_field:
      return true;
    default:
      return false;
  }
}

bool ScreenElement::is_input() const {
  return kind == ElementKind::entry_stop || kind == ElementKind::choice_field || kind == ElementKind::prompt_field;
}

std::string ScreenElement::shown_text() const {
  return (flags & element_flag::packed) ? unpack_text(text) : text;
}

int ScreenStructure::field_count() const {
  int n = 0;
  for (const auto& e : elements) n += e.is_field() ? 1 : 0;
  return n;
}

// Numbers start at 1, so any n below 1 or above field_count() gives -1. With the elements text,
// string, text, prompt, field 2 is index 3.
int ScreenStructure::field_element(int n) const {
  int k = 0;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (elements[i].is_field() && ++k == n) return static_cast<int>(i);
  }
  return -1;
}

std::string unpack_text(std::string_view packed) {
  std::string out;
  for (std::size_t i = 0; i < packed.size(); ++i) {
    const auto c = static_cast<unsigned char>(packed[i]);
    // A 0xFF with fewer than two bytes after it is copied as it stands.
    if (c == 0xFF && i + 2 < packed.size()) {
      // The unsigned cast keeps counts above 127 from turning negative and then into a huge size.
      out.append(static_cast<unsigned char>(packed[i + 2]), packed[i + 1]);
      i += 2;
    } else {
      out.push_back(packed[i]);
    }
  }
  return out;
}

}  // namespace kt::screens
