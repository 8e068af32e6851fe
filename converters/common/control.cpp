/*
 * Combines conditions on the truth stack, hands them to C++ as the bool that decides a branch, and
 * steps the counters of counted loops. All operands and results pass through the shared
 * ValuesPort, so each pushed truth value needs one statement that takes it. A counted loop needs
 * BEGIN_LOOP once, then LOOP_STEP and IF_FALSE at the top of each pass.
 */
#include "converters/common/control.h"

#include "runtime/values/types.h"

namespace kt::control {

void Control::NOT() {
  std::uint8_t t = values_.pop_truth();
  push_condition(t == truth_false);
}

void Control::OR() {
  std::uint8_t top = values_.pop_truth();
  std::uint8_t below = values_.pop_truth();
  values_.push_truth(static_cast<std::uint8_t>(top | below));
}

bool Control::IF() {
  bool run = values_.pop_truth() == truth_true;
  core_.poll_break();
  return run;
}

bool Control::IF_FALSE() {
  bool run = values_.pop_truth() == truth_false;
  core_.poll_break();
  return run;
}

void Control::DUP_LONG() {
  std::int32_t v = values_.pop_long();
  values_.push_long(v);
  values_.push_long(v);
}

bool Control::take_first_pass() {
  // Testing the depth first keeps top_truth from being asked on an empty stack.
  if (values_.truth_depth() == 0 || values_.top_truth() != first_pass) return false;
  values_.pop_truth();
  return true;
}

void Control::LOOP_STEP(Handle limit, std::optional<Handle> step, Handle counter) {
  // Counters of the LONG, SHORT and BYTE classes step in 32-bit integers,
  // every other counter in REAL arithmetic.
  std::uint8_t c = values_.value_class(counter);
  bool integer = c >= values::cls::long_value && c <= values::cls::byte_var;
  bool finished = integer ? step_integer(limit, step, counter) : step_real(limit, step, counter);
  push_condition(finished);
}

bool Control::step_integer(Handle limit, std::optional<Handle> step, Handle counter) {
  std::int32_t value = values_.read_long(counter);
  std::int32_t lim = values_.read_long(limit);
  std::int32_t by = step ? values_.read_long(*step) : 1;
  // The first pass keeps the start value. Counting from 1 to 3 runs with 1, 2 and 3; the next step
  // stores 4, and 4 > 3 finishes the loop.
  if (!take_first_pass()) {
    // 32-bit addition that wraps on overflow.
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) + static_cast<std::uint32_t>(by));
    values_.store_long(counter, value);
  }
  return by > 0 ? value > lim : value < lim;
}

bool Control::step_real(Handle limit, std::optional<Handle> step, Handle counter) {
  double value = values_.read_real(counter);
  double lim = values_.read_real(limit);
  double by = step ? values_.read_real(*step) : 1.0;
  if (!take_first_pass()) {
    value += by;
    values_.store_real(counter, value);
  }
  return by > 0 ? value > lim : value < lim;
}

}  // namespace kt::control
