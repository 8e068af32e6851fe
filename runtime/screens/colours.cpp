/*
 * Packs colour numbers into an attribute that can override the declared ones, and sends attributes
 * through the colour map.
 */
#include "runtime/screens/colours.h"

namespace kt::screens {

void Colours::SET_COLOURS(std::optional<int> foreground, std::optional<int> background, std::optional<int> border) {
  if (border) {
    border_ = static_cast<std::uint8_t>(*border & 0x0F);
    border_override_ = true;
    display_.set_border(map_border(border_));
  }
  // Only the flags are cleared; the stored colours stay.
  if (!foreground && !background && !border) {
    override_ = false;
    border_override_ = false;
    return;
  }
  // A border alone leaves the attribute and its override untouched.
  if (!foreground && !background) return;
  const int fg = foreground.value_or(7);
  const int bg = background.value_or(0);
  // Bit 4 of the foreground becomes the blink bit: foreground 20 on background 1 gives 0x04, 0x80
  // and 0x10, together 0x94.
  current_ = static_cast<std::uint8_t>((fg & 15) | ((fg * 8) & 0x80) | ((bg * 16) & 0x70));
  in_force_ = current_;
  override_ = true;
}

std::uint8_t Colours::through_override(std::uint8_t declared, bool highlight) const {
  const std::uint8_t a = override_ ? current_ : declared;
  return highlight ? swap_colours(a) : a;
}

void Colours::reset_map() {
  for (std::size_t i = 0; i < map_.size(); ++i) map_[i] = static_cast<std::uint8_t>(i);
}

std::uint8_t Colours::map_attribute(std::uint8_t a) const {
  // The reverse packing: 0x94 looks up entry 20 here and entry 1 for the background.
  const std::uint8_t fg = map_[static_cast<std::size_t>(((a & 0x80) >> 3) | (a & 0x0F))];
  const std::uint8_t bg = map_[static_cast<std::size_t>((a >> 4) & 0x07)];
  return static_cast<std::uint8_t>((fg & 0x0F) | ((fg & 0x10) << 3) | ((bg & 0x07) << 4));
}

std::uint8_t Colours::map_border(std::uint8_t colour) const {
  return static_cast<std::uint8_t>(map_[colour & 0x0F] & 0x0F);
}

}  // namespace kt::screens
