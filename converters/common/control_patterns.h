// The fixed shapes in which the converter procedures decide and repeat: the
// two-way branch, the loop while a condition holds (the loop over a file),
// the loop that copies records until NEXT finds none, the selection by a
// number with an optional ELSE, the counted loop, the endless loop and the
// local routine. Each IF and IF_FALSE consumes exactly one truth value, and
// the stacks are as they were between statements.
//
// Parts (branches, bodies) are callables returning void or a Flow that says
// where control goes next; `Flow::returned` after the procedure's RETURN
// unwinds every pattern up to the procedure's code, which then returns.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

#include "converters/common/control.h"
#include "runtime/values/types.h"

namespace kt::control {

enum class Flow : std::uint8_t {
  next,      // go on with the statement after the part
  again,     // jump to the top of the innermost loop
  leave,     // jump past the innermost loop
  returned,  // the procedure has returned
};

// A part that is not there (a missing ELSE).
struct Nothing {
  void operator()() const {}
};

template <class Part>
Flow run_part(Part&& part) {
  if constexpr (std::is_void_v<std::invoke_result_t<Part&>>) {
    part();
    return Flow::next;
  } else {
    return part();
  }
}

namespace detail {
// How a loop goes on after its body: true to run another pass.
inline bool loop_goes_on(Flow f, Flow& out) {
  if (f == Flow::leave) {
    out = Flow::next;
    return false;
  }
  if (f == Flow::returned) {
    out = Flow::returned;
    return false;
  }
  return true;
}
}  // namespace detail

// IF condition THEN then_part [ELSE else_part]. `condition` evaluates onto
// the truth stack (a comparison and a push, or TEST, with NOT and OR).
template <class Condition, class Then, class Else = Nothing>
Flow two_way(Control& c, Condition&& condition, Then&& then_part, Else&& else_part = {}) {
  condition();
  if (c.IF()) return run_part(then_part);
  return run_part(else_part);
}

// While `condition` holds: body. The condition runs at the loop top before
// every pass and is taken by IF, so each pass polls Ctrl-Break once.
template <class Condition, class Body>
Flow while_loop(Control& c, Condition&& condition, Body&& body) {
  Flow out = Flow::next;
  for (;;) {
    condition();
    if (!c.IF()) return Flow::next;
    if (!detail::loop_goes_on(run_part(body), out)) return out;
  }
}

// The loop over a file: while not EOF. `eof` runs the file's EOF statement,
// which pushes a LONG; TEST takes it from the stack and NOT turns it round.
template <class Eof, class Body>
Flow loop_over_file(Control& c, Eof&& eof, Body&& body) {
  return while_loop(
      c,
      [&] {
        eof();
        c.values().test(values::handle::long_top);
        c.NOT();
      },
      body);
}

// The loop that copies records: NEXT, and while NEXT read a record, copy it.
// `next` runs the file's NEXT statement and returns the code it left (0 for a
// record read, 33 when it found none; any other code read nothing either).
// The loop ends at the first NEXT that read nothing, so each live record is copied exactly once whatever the
// file's header says about its last record, and a NEXT that found nothing
// never makes the last record be copied again.
template <class Next, class Copy>
  requires std::convertible_to<std::invoke_result_t<Next&>, int>
Flow copy_records(Control& c, Next&& next, Copy&& copy) {
  return while_loop(c, [&] { c.push_condition(next() == 0); }, copy);
}

// An endless loop: only `Flow::leave` or the procedure's return ends it.
template <class Body>
Flow forever(Body&& body) {
  Flow out = Flow::next;
  for (;;) {
    if (!detail::loop_goes_on(run_part(body), out)) return out;
  }
}

// One value of a selection and its branch.
template <class Branch>
struct Case {
  std::int16_t value;
  Branch branch;
};
template <class Branch>
Case<std::decay_t<Branch>> when(std::int16_t value, Branch&& branch) {
  return {value, std::forward<Branch>(branch)};
}

// Selection by a number: `push_selector` pushes the selector as a LONG; each
// case in order duplicates it, compares the copy with its value and takes
// the branch on equality; no match runs `else_part`. Every path drops the
// selector exactly once, before its branch.
template <class PushSelector, class Else, class... Branches>
Flow select(Control& c, PushSelector&& push_selector, Else&& else_part, Case<Branches>... cases) {
  push_selector();
  bool matched = false;
  Flow out = Flow::next;
  auto try_case = [&](auto& k) {
    if (matched) return;
    c.DUP_LONG();
    c.values().compare_immediate(values::handle::long_top, k.value);
    c.PUSH_EQUAL();
    if (c.IF()) {
      matched = true;
      c.DROP_LONG();
      out = run_part(k.branch);
    }
  };
  (try_case(cases), ...);
  if (!matched) {
    c.DROP_LONG();
    out = run_part(else_part);
  }
  return out;
}

// The operands of a counted loop: LOOP counter TO limit [BY step].
struct LoopRange {
  Handle counter;
  Handle limit;
  std::optional<Handle> step;
};

// Counted loop: `start` assigns the start value to the counter (ASSIGN or
// ASSIGN_IMMEDIATE); then BEGIN_LOOP, and at the loop top LOOP_STEP and
// IF_FALSE. In the body `Flow::again` goes on to the next pass and
// `Flow::leave` leaves early; the first-pass marker is gone by then.
template <class Start, class Body>
Flow counted_loop(Control& c, Start&& start, const LoopRange& range, Body&& body) {
  start();
  c.BEGIN_LOOP();
  Flow out = Flow::next;
  for (;;) {
    c.LOOP_STEP(range.limit, range.step, range.counter);
    if (!c.IF_FALSE()) return Flow::next;
    if (!detail::loop_goes_on(run_part(body), out)) return out;
  }
}

// A local routine of a procedure: entered with a plain call inside the
// procedure's code, it shares the procedure's variables and screens, pushes
// no call record and closes nothing when it ends.
template <class Routine>
Flow local_routine(Routine&& routine) {
  return run_part(routine);
}

}  // namespace kt::control
