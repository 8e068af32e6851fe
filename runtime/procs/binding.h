// Binding the arguments of a CALL to the callee's parameters.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "runtime/procs/procs.h"

namespace kt::procs {

class ArgumentBinder {
 public:
  // Runs with the callee's call record on top of the call stack and the
  // callee's tables current.
  ArgumentBinder(Procs& procs, const CodeModule& callee);

  void bind(std::span<const Handle> arguments);

 private:
  void bind_value(std::size_t j, Handle parameter, const Handle* argument);
  void bind_reference(std::size_t j, Handle slot, std::uint8_t required, const Handle* argument);
  void bind_stack_value(std::size_t j, Handle slot, std::uint8_t required, Handle argument);
  void bind_operand(std::size_t j, Handle slot, std::uint8_t required, Handle argument);
  // The type code of an argument's entry, looked at in the caller's context.
  std::uint8_t argument_type(Handle argument);
  SourceInfo decode_argument(Handle argument);
  void set_given_flag(std::size_t j);
  [[noreturn]] void fail(std::size_t j, int code);

  // The caller's context for the time an argument is decoded: a temporary
  // record on the call stack, popped again by `leave`.
  void enter_caller();
  void leave_caller();

  Procs& procs_;
  ValuesPort& values_;
  const CodeModule& callee_;
  Tables caller_;
  std::uint32_t flags_offset_ = 0;
  std::array<std::uint8_t, value_stack_count> counts_{};
};

}  // namespace kt::procs
