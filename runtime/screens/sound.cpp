#include "runtime/screens/sound.h"

namespace kt::screens {

void Sound::SOUND(std::optional<int> frequency, std::optional<int> duration) {
  const int f = frequency.value_or(default_frequency);
  const int d = duration.value_or(default_duration);
  if (f < 0) {
    platform_.sound_on = d != 0;
    return;
  }
  // The speaker: a tone of d hundredths in whole timer ticks, silent below
  // 100 Hz (the time still passes) or while sound is switched off.
  if (f >= 100 && !platform_.sound_on) return;
  platform_.tone(f, d < 0 ? 0 : d);
}

}  // namespace kt::screens
