/*
 * Builds the run time of one program and drives it from start-up to exit code. The constructor
 * connects the layers through references and callbacks, and both forms of run hand their work to
 * run_program, which calls back through the hooks set here.
 */
#include "runtime/program/program.h"

#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace kt {

// Members are built in the order the class declares them, and each takes references to earlier
// ones. The close_screens callback names layer, which is built after procs, so it must not be
// called during construction.
Program::Program(platform::Platform& platform, ProgramInfo info)
    : core(platform, info),
      storage(core),
      key_engine(storage.key_files),
      memo_io(storage.io),
      engine(core, storage, key_engine, memo_io),
      builder(engine),
      values(core),
      port(values),
      procs(core, port, {.close_screens = [this](procs::Tables returning) { layer.close_screens_of(returning); }}),
      layer(core, {.current_module = [this] { return values.current(); }}),
      startup(core, layer) {
  values.set_screen_host(&layer.field_port);
  // Set in the body because the hooks reach members built after core. The platform is captured by
  // reference and must outlive the program.
  core.set_hooks({
      .show_halt = [this](const std::string& message) { layer.halt_window.show(message); },
      .stop_prompt = [this](std::string_view text) { layer.stop_prompt.show(text); },
      .list_open_files = [this] { return storage.table.listing(); },
      .close_files = [this] { engine.close_all(); },
      .last_prompt = [this] { layer.halt_window.final_prompt(); },
      .end_start_up = [this] { startup.finish(); },
      .release_terminal = [&platform] { platform.release_terminal(); },
      .ended = [this](const ProgramExit& end, int exit_code) { ended(end, exit_code); },
  });
}

int Program::run() {
  // Declared outside the body so that the text is still there after run_program has ended the run.
  std::optional<std::string> refused;
  const int code = run_program(core, [&] {
    refused = startup.run(arguments_, environment_ ? *environment_ : startup::Environment::of_process());
    if (refused) core.end_program(255, core.error_code());
    procs.run_main();
  });
  if (refused) std::cout << *refused << std::flush;
  return code;
}

int Program::run(const std::function<void()>& body) { return run_program(core, body); }

void Program::ended(const ProgramExit&, int) {}

}  // namespace kt
