// uplift67: converts the KINTALLY installation in the current directory from
// file version 6.x to 7.x.
#include <iostream>

#include "converters/upgrade67/uplift67.h"
#include "runtime/startup/converter_main.h"
#include "runtime/startup/startup.h"

#ifndef KT_FILE_FAULTS_BUILD
#define KT_FILE_FAULTS_BUILD 0
#endif

namespace {

constexpr kt::startup::ProgramDescription description{
    "uplift67", "2.1", "Version 2.1 Release 2108",
    "Converts the KINTALLY files in the current directory (or in DIR) from version 6.x\n"
    "to 7.x: PROFILE.DAT, DATAPRO.DAT and every census data file DATAPRO.DAT lists.\n"
    "Enter converts, Esc leaves without touching a file. Keys may come from a pipe\n"
    "(CR is Enter, the end of the input is Esc).\n"};

}  // namespace

int main(int argc, char** argv) {
  return kt::startup::converter_main(
      argc, argv, description, {.faults_from_environment = KT_FILE_FAULTS_BUILD != 0},
      [](kt::platform::Platform& platform, const kt::startup::OwnOptions& options) {
        kt::upgrade67::Uplift67 program(platform);
        kt::startup::StartUp startup(program.core, program.layer);
        program.core.add_exit_hook([&startup] { startup.finish(); });
        program.core.set_final_exit_hook([&platform] { platform.release_terminal(); });
        std::optional<std::string> refused;
        const int code = kt::run_program(program.core, [&] {
          refused = startup.run(options.dos_arguments, kt::startup::Environment::of_process());
          if (refused) program.core.end_program(255, program.core.error_code());
          program.procs.run_main();
        });
        if (refused) std::cout << *refused << std::flush;
        return code;
      });
}
