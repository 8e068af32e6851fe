// The run time of one program, composed once: the core, the file engine over
// its storage with the key engine and the memo I/O, BUILD, the values, the
// procedures and the screens, wired to each other in the constructor. A
// converter derives from it and adds its declarations and procedures; tools,
// benchmarks and tests make the same object.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "files/engine.h"
#include "files/memo_engine.h"
#include "files/storage.h"
#include "keys/btree_keys.h"
#include "keys/build.h"
#include "platform/platform.h"
#include "runtime/core/core.h"
#include "runtime/procs/procs.h"
#include "runtime/procs/values_port.h"
#include "runtime/screens/screen_layer.h"
#include "runtime/startup/startup.h"
#include "runtime/values/values.h"

namespace kt {

class Program {
 public:
  Program(platform::Platform& platform, ProgramInfo info);
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The program's entry: start-up, CALL of the main procedure that the
  // global table names, and the end of the program. Every end (a return, a
  // halt, Esc at the stop prompt, a signal, any exception) goes through the
  // one exit path. Returns the exit code. A start-up that refuses to go on
  // (too many arguments, the file table) has its text written on standard
  // output once the terminal is given back, and ends with 255.
  int run();
  // The DOS command line's arguments and the environment that start-up reads:
  // none, and the process's own, unless given here before run().
  void set_command_line(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }
  void set_environment(startup::Environment environment) { environment_ = std::move(environment); }
  // Runs `body` in place of start-up and the main procedure, through the same
  // exit path: tools and tests that use the run time but are no program.
  int run(const std::function<void()>& body);
  virtual ~Program() = default;

 protected:
  // After the exit path: how the program ended, for what a converter tells
  // the user once the run is over. Nothing by default.
  virtual void ended(const ProgramExit& end, int exit_code);

 public:

  Core core;
  files::Storage storage;
  keys::BTreeKeys key_engine;
  files::MemoFiles memo_io;
  files::Engine engine;
  keys::Builder builder;
  values::Values values;
  procs::ValuesPort port;
  procs::Procs procs;
  screens::ScreenLayer layer;
  // Start-up and its share of the exit path: OPTIONS.CTL into the core's
  // national-language configuration, the handle table, the work-memory
  // pools, the critical-error handler on the file services, the command line
  // and the run-time options.
  startup::StartUp startup;

 private:
  std::vector<std::string> arguments_;
  std::optional<startup::Environment> environment_;
};

}  // namespace kt
