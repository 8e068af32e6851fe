// The screens and keyboard layer as one object: colours, the keyboard, the
// speaker, the open-screen stack and the run time's own windows.
//
// The run-time options reach it as plain settings: halt pause (option S)
// halt_window.pause, no Ctrl-Break stop (option C) stop_prompt.disabled,
// screen blanking (option V) keyboard.set_blanking_minutes, sound (option B)
// the platform's sound_on.
#pragma once

#include "runtime/core/core.h"
#include "runtime/screens/colours.h"
#include "runtime/screens/field_host.h"
#include "runtime/screens/halt_window.h"
#include "runtime/screens/keyboard.h"
#include "runtime/screens/screens.h"
#include "runtime/screens/sound.h"
#include "runtime/screens/stop_prompt.h"
#include "runtime/values/values.h"

namespace kt::screens {

class ScreenLayer {
 public:
  explicit ScreenLayer(Core& core, ScreenHooks hooks = {})
      : colours(core.platform().display),
        keyboard(core),
        sound(core.platform()),
        screens(core, colours, keyboard, sound, std::move(hooks)),
        halt_window(core, keyboard),
        stop_prompt(core, keyboard),
        field_port(screens) {}
  ScreenLayer(const ScreenLayer&) = delete;
  ScreenLayer& operator=(const ScreenLayer&) = delete;

  // Closes, newest first, the screens that the procedure of `module` opened.
  void close_screens_of(values::ModuleId module) { screens.close_owned_by(module); }

  Colours colours;
  Keyboard keyboard;
  Sound sound;
  Screens screens;
  HaltWindow halt_window;
  StopPrompt stop_prompt;
  // Give this to the values (Values::set_screen_host) so that screen fields
  // named by handles are shown on the open screen.
  ScreenFieldPort field_port;
};

}  // namespace kt::screens
