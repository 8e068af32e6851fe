// The current colours: the attribute and border set by SET_COLOURS with their
// override flags, the attribute in force, and the colour map every attribute
// passes through on its way to the display.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/display.h"

namespace kt::screens {

// Exchange the three colour bits of foreground and background; blink and
// bright stay where they are.
constexpr std::uint8_t swap_colours(std::uint8_t a) {
  return static_cast<std::uint8_t>((a & 0x88) | ((a & 0x07) << 4) | ((a >> 4) & 0x07));
}

class Colours {
 public:
  // A border colour given to SET_COLOURS is set on this display at once.
  explicit Colours(platform::Display& display) : display_(display) { reset_map(); }

  // SET_COLOURS (foreground, background, border): each argument may be none.
  void SET_COLOURS(std::optional<int> foreground, std::optional<int> background, std::optional<int> border);

  bool override_on() const { return override_; }
  bool border_override_on() const { return border_override_; }
  std::uint8_t current() const { return current_; }
  std::uint8_t border() const { return border_; }

  // The attribute in force: that of the open screen, or the current one.
  std::uint8_t in_force() const { return in_force_; }
  void set_in_force(std::uint8_t a) { in_force_ = a; }

  // A declared attribute as it is drawn: the current attribute while the
  // override is on; with `highlight`, foreground and background exchanged.
  std::uint8_t through_override(std::uint8_t declared, bool highlight = false) const;

  // The colour map: 32 entries, identity at start-up. Foreground index is the
  // blink bit moved to bit 4 plus the low four bits; background index bits 4-6.
  void reset_map();
  void set_map_entry(int index, std::uint8_t value) { map_[static_cast<std::size_t>(index & 31)] = value; }
  std::uint8_t map_attribute(std::uint8_t a) const;
  std::uint8_t map_border(std::uint8_t colour) const;

 private:
  std::uint8_t current_ = 0x07;
  std::uint8_t in_force_ = 0x07;
  std::uint8_t border_ = 0;
  bool override_ = false;
  bool border_override_ = false;
  std::array<std::uint8_t, 32> map_{};
  platform::Display& display_;
};

}  // namespace kt::screens
