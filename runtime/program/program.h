// The run time of one program, composed once: the core, the file engine over
// its storage with the key engine and the memo I/O, BUILD, the values, the
// procedures and the screens, wired to each other in the constructor. A
// converter derives from it and adds its declarations and procedures; tools,
// benchmarks and tests make the same object.
#pragma once

#include <functional>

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
  // one exit path. Returns the exit code.
  int run();
  // Runs `body` in place of start-up and the main procedure, through the same
  // exit path: tools and tests that use the run time but are no program.
  int run(const std::function<void()>& body);
  virtual ~Program() = default;

 protected:
  // After the exit path: what the program tells the user in plain words
  // beside the product's own messages (standard error for what went wrong,
  // standard output for what the run did). Nothing by default.
  virtual void tell_user(const ProgramExit& end, int exit_code);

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

 private:
  // Start-up, before the main procedure runs. Nothing yet: this is where the
  // configuration (OPTIONS.CTL), the command line and the run-time options
  // are read and applied, the work memory and the handle table are set up,
  // and the national-language configuration is loaded into the core.
  void start_up();
};

}  // namespace kt
