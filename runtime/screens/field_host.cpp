/*
 * Finds a field on the open screen by the module and offset that bind_entry put into its element.
 */
#include "runtime/screens/field_host.h"

namespace kt::screens {

std::optional<values::FieldPlacement> ScreenFieldPort::place_field(const values::FieldRef& field) {
  const OpenScreen* o = screens_.open_screen();
  if (!o) return std::nullopt;
  const auto& elems = o->screen->elements;
  for (std::size_t i = 0; i < elems.size(); ++i) {
    const auto& e = elems[i];
    if (e.entry_module != field.module || e.entry_offset != field.offset) continue;
    values::FieldPlacement p;
    screens_.element_position(*o, static_cast<int>(i), 1, p.row, p.col);
    // The attribute has already gone through the colour map, so mapping it again could change the
    // colours.
    p.attr = screens_.colours().map_attribute(o->attrs[i].normal);
    return p;
  }
  return std::nullopt;
}

void bind_entry(ScreenElement& e, values::ModuleId m, values::Handle h) {
  e.entry_module = m;
  // Only the offset bits are kept, the same form place_field compares.
  e.entry_offset = static_cast<std::uint16_t>(h & values::handle::offset_mask);
}

}  // namespace kt::screens
