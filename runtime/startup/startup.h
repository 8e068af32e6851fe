// The start-up of both programs, in the product's order, with POSIX in
// place of DOS where a step needs it, and its share of the exit path.
//
//  1. the work-memory error handler (a failing pool halts with 68)
//  2. OPTIONS.CTL into the national-language configuration
//  3. the environment exit handler (finish below)
//  4. the parent link: none on this platform
//  5. the display (VRDVID)
//  6. the DOS version: the platform reports 5.0
//  7. Ctrl-Break and the signal hooks (installed with the platform)
//  8. the handle table: the open-file limit raised to 255
//  9. the work-memory pools VRDVM0 to VRDVM4
// 10. the critical-error handler on the file services
// 11. raw input (the platform's keyboard)
// 12. the command line into its slots
// 13. the run-time options applied, the Ctrl-Break flag cleared
// The value stacks (14) exist with the values layer; the entry code (15) is
// the program's.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runtime/core/core.h"
#include "runtime/screens/critical_error.h"
#include "runtime/screens/screen_layer.h"
#include "runtime/startup/command_line.h"
#include "runtime/startup/environment.h"
#include "runtime/startup/options_ctl.h"
#include "runtime/startup/runtime_options.h"
#include "runtime/startup/work_memory.h"

namespace kt::startup {

inline constexpr std::string_view dos_version_failure = "\r\nMust be DOS Version 2.00 or greater\r\n";

class StartUp {
 public:
  StartUp(Core& core, screens::ScreenLayer& layer) : critical(core), core_(core), layer_(layer) {}
  StartUp(const StartUp&) = delete;
  StartUp& operator=(const StartUp&) = delete;
  ~StartUp();

  // Runs the steps. When one of them ends the program before it starts (too
  // many arguments, the file table, the DOS version) returns the text that
  // goes to standard output; the program then ends with exit code 255.
  std::optional<std::string> run(const std::vector<std::string>& dos_arguments, const Environment& env);

  // The exit path's part of the start-up: the pools deleted, the file
  // services' critical-error handler taken off, the cursor on row 25.
  void finish();

  OptionsLoad national_file;
  CommandLine command_line;
  RunTimeOptions options;
  WorkMemory work_memory;
  screens::CriticalErrorPrompt critical;

 private:
  void apply_options();
  Core& core_;
  screens::ScreenLayer& layer_;
  bool started_ = false;
};

}  // namespace kt::startup
