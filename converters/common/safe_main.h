// A converter's main with its runs made safe: the converters' own options
// and start (runtime/startup), one run at a time (the installation's lock,
// taken before the terminal and held to the exit), and after the run the
// "State:" line of a halt or stop, or what the run did.
#pragma once

#include <iostream>
#include <optional>
#include <sstream>

#include "converters/common/installation_lock.h"
#include "platform/terminal_text.h"
#include "runtime/startup/converter_main.h"

namespace kt::converters {

// `Converter` is a Program with a SafeRun `safe`, `skip_missing` and `quiet`
// flags, and tell_end (converters/common/telling.h) for after the run.
template <class Converter>
int safe_converter_main(int argc, char** argv, const startup::ProgramDescription& description, bool file_faults) {
  InstallationLock lock;
  const auto take_lock = [&]() -> std::optional<int> {
    if (!lock.acquire_here(InstallationLock::Use::convert, description.name)) {
      std::cerr << lock.message() << '\n';
      return 255;
    }
    if (!lock.warning().empty()) std::cerr << lock.warning() << '\n';
    return std::nullopt;
  };
  return startup::converter_main(argc, argv, description, {.faults_from_environment = file_faults, .before_start = take_lock},
                                 [](platform::Platform& platform, const startup::OwnOptions& options) {
                                   Converter program(platform);
                                   program.set_command_line(options.dos_arguments);
                                   program.skip_missing = options.skip_missing;
                                   program.quiet = options.quiet;
                                   const int code = program.run();
                                   // Our lines name files and descriptions as the product's
                                   // files hold them: written in the terminal's encoding.
                                   std::ostringstream out, err;
                                   program.tell_end(code, out, err);
                                   std::cerr << platform::terminal_text(err.str()) << std::flush;
                                   std::cout << platform::terminal_text(out.str()) << std::flush;
                                   return code;
                                 });
}

}  // namespace kt::converters
