/*
 * Keeps call records in a vector, newest last; pop needs at least one record, so callers check or
 * pair it with a push.
 */
#include "runtime/procs/call_stack.h"

#include <new>

namespace kt::procs {

void CallStack::push(const CallRecord& record) {
  try {
    records_.push_back(record);
  } catch (const std::bad_alloc&) {
    core_.halt("", err::insufficient_memory);
  }
}

CallRecord CallStack::pop() {
  CallRecord r = records_.back();
  records_.pop_back();
  return r;
}

}  // namespace kt::procs
