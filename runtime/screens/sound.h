// SOUND: a tone through the speaker, the silent wait, and the sound switch.
#pragma once

#include <optional>

#include "platform/platform.h"

namespace kt::screens {

class Sound {
 public:
  explicit Sound(platform::Platform& platform) : platform_(platform) {}

  static constexpr int default_frequency = 150;  // hertz
  static constexpr int default_duration = 16;    // hundredths of a second

  // SOUND (frequency, duration). A negative frequency switches sound on
  // (duration nonzero) or off (duration 0) without sounding.
  void SOUND(std::optional<int> frequency = std::nullopt, std::optional<int> duration = std::nullopt);
  // The tone refused keys give.
  void default_tone() { SOUND(); }

 private:
  platform::Platform& platform_;
};

}  // namespace kt::screens
