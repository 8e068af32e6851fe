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
  explicit ScreenLayer(Core& core)
      : colours(core.platform().display), keyboard(core), sound(core.platform()), screens(core, colours, keyboard, sound),
        halt_window(core, keyboard), stop_prompt(core, keyboard), field_port(screens), core_(core) {}
  ScreenLayer(const ScreenLayer&) = delete;
  ScreenLayer& operator=(const ScreenLayer&) = delete;

  // Makes the core show halt text in the halt window and ask the stop prompt
  // on Ctrl-Break.
  void install() {
    core_.show_halt_text = [this](const std::string& text) { halt_window.show(text); };
    core_.stop_prompt = [this](std::string_view text) { stop_prompt.show(text); };
  }
  // Shows the values' screen fields on the open screen, and records with
  // each screen opened the procedure module current at that moment (the
  // procedures close a returning procedure's screens by it).
  void attach_values(values::Values& v) {
    v.set_screen_host(&field_port);
    screens.context = [&v] { return static_cast<std::uintptr_t>(v.current()); };
  }
  // Closes, newest first, the screens that the procedure of `module` opened.
  void close_screens_of(values::ModuleId module) { screens.close_owned_by(module); }

  // Adds the exit path's last halt prompt as an exit hook.
  void register_exit_prompt() {
    core_.add_exit_hook([this] { halt_window.final_prompt(); });
  }

  Colours colours;
  Keyboard keyboard;
  Sound sound;
  Screens screens;
  HaltWindow halt_window;
  StopPrompt stop_prompt;
  // Give this to the values (Values::set_screen_host) so that screen fields
  // named by handles are shown on the open screen.
  ScreenFieldPort field_port;

 private:
  Core& core_;
};

}  // namespace kt::screens
