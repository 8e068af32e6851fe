// The statements that make the converters' decisions and loops: the four
// pushes of a comparison's outcome, NOT and OR on the truth stack, the
// conditional jumps IF and IF_FALSE with the Ctrl-Break poll after each, the
// counted loop's BEGIN_LOOP and LOOP_STEP, and DUP_LONG and DROP_LONG on the
// LONG value stack.
#pragma once

#include <cstdint>
#include <optional>

#include "runtime/core/core.h"
#include "runtime/procs/values_port.h"

namespace kt::control {

using procs::Handle;

// Truth values: IF takes only `truth_true` as true, IF_FALSE every value but
// `truth_false`, NOT every value but `truth_false`.
inline constexpr std::uint8_t truth_false = 0;
inline constexpr std::uint8_t truth_true = 1;
inline constexpr std::uint8_t first_pass = 0xFF;  // pushed by BEGIN_LOOP for LOOP_STEP

class Control {
 public:
  Control(Core& core, procs::ValuesPort& values) : core_(core), values_(values) {}

  procs::ValuesPort& values() { return values_; }

  void PUSH_EQUAL() { push_condition(values_.comparison_result() == 0); }
  void PUSH_NOT_EQUAL() { push_condition(values_.comparison_result() != 0); }
  void PUSH_LESS() { push_condition(values_.comparison_result() < 0); }
  void PUSH_GREATER() { push_condition(values_.comparison_result() > 0); }
  void NOT();
  void OR();
  void BEGIN_LOOP() { values_.push_truth(first_pass); }

  // True when the statements right after the jump run (the value was 1);
  // false when the jump is taken. The Ctrl-Break poll follows either way.
  bool IF();
  // True when the statements right after the jump run (the value was 0).
  bool IF_FALSE();

  // Steps the counter unless this is the first pass, then pushes 1 when the
  // loop is finished, 0 when another pass is due. No step handle is a step
  // of 1.
  void LOOP_STEP(Handle limit, std::optional<Handle> step, Handle counter);

  void DUP_LONG();
  void DROP_LONG() { values_.pop_long(); }

  // Pushes a condition that a statement of another layer has worked out.
  void push_condition(bool c) { values_.push_truth(c ? truth_true : truth_false); }

 private:
  bool step_integer(Handle limit, std::optional<Handle> step, Handle counter);
  bool step_real(Handle limit, std::optional<Handle> step, Handle counter);
  // Pops the first-pass marker when it is on top of the truth stack.
  bool take_first_pass();

  Core& core_;
  procs::ValuesPort& values_;
};

}  // namespace kt::control
