// Procedure call and return: code modules, CALL with its argument binding,
// RETURN with its result, and the program's entry code.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <vector>

#include "runtime/core/core.h"
#include "runtime/procs/call_stack.h"
#include "runtime/procs/values_port.h"

namespace kt::procs {

// One per procedure: its module of the values (a variable table starting with
// the procedure table header, and a data area), and its code. The code ends with RETURN; a code
// that ends without one returns no value.
struct CodeModule {
  Tables tables;
  std::function<void()> code;
};

// What the procedures call in the layers that use them.
struct ProcsHooks {
  // Closes, newest first, the open screens that the returning procedure's
  // module opened (screens).
  std::function<void(Tables returning)> close_screens{};
};

class Procs {
 public:
  Procs(Core& core, ValuesPort& values, ProcsHooks hooks = {});

  // Adds a code module and gives the number that its procedure record names.
  // The tables must live as long as the program.
  ModuleNumber add_module(CodeModule module);

  // CALL(kind, procedure, arguments): runs the procedure whose global entry
  // `procedure` names and comes back when it has returned.
  void CALL(CallKind kind, Handle procedure, std::span<const Handle> arguments);
  void CALL(CallKind kind, Handle procedure, std::initializer_list<Handle> arguments = {}) {
    CALL(kind, procedure, std::span<const Handle>(arguments.begin(), arguments.size()));
  }

  // RETURN(immediate flag, value): with the flag a 16-bit literal, otherwise a
  // handle to read or -1 for no value. Control then leaves the procedure's
  // code (the caller of RETURN returns from the code function).
  void RETURN(bool immediate = false, std::uint16_t value = values::handle::invalid);

  // The program's entry code: CALL(0, main procedure, no arguments), then the
  // end of the program with exit code 0.
  [[noreturn]] void run_main();

  const CallStack& call_stack() const { return calls_; }
  ModuleNumber current_module() const { return current_; }

 private:
  friend class ArgumentBinder;

  const CodeModule& resolve(Handle procedure);
  void enter(CallKind kind, const CodeModule& callee, ModuleNumber number);
  void pop_temporaries();

  Core& core_;
  ValuesPort& values_;
  ProcsHooks hooks_;
  CallStack calls_;
  std::vector<CodeModule> modules_;
  ModuleNumber current_ = main_module;
};

}  // namespace kt::procs
