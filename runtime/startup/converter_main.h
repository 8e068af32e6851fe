// What every converter's main does before its run time starts: its own
// options (--help, --version, --dir, --quiet, refusals), the change to the
// --dir directory, the platform (with faults from the environment in the
// fault-injecting test build), and then the program itself.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "runtime/startup/own_options.h"

namespace kt::startup {

struct MainSettings {
  // The fault-injecting build: KT_FILE_FAULTS holds the faults (see
  // platform::FileFaults::from_spec), and KT_FILE_FAULT_COUNTS names a file
  // that receives the number of calls of each file service at the end;
  // KT_FILE_TRACE names a file that receives the record of every change the
  // run makes to the files (platform::FileRecorder).
  bool faults_from_environment = false;
  // Runs after the options and the change of directory, before the terminal
  // is taken: an exit code ends the program there (the installation's lock
  // held by another run, say); nothing goes on.
  std::function<std::optional<int>()> before_start{};
};

// Writes the number of calls of each file service to `path` ("open 12"), then
// a line for each call that was made to fail ("failed read 3 /full/path").
void write_fault_counts(const platform::FileFaults& faults, const char* path);

// Runs `program` on the terminal's platform with the options read; returns
// the exit code.
int converter_main(int argc, char** argv, const ProgramDescription& description, const MainSettings& settings,
                   const std::function<int(platform::Platform&, const OwnOptions&)>& program);

}  // namespace kt::startup
