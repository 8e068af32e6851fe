/*
 * Connects the arguments of a call to the parameters of the called procedure before its code runs.
 * bind walks the parameters from last to first: a slot parameter is made to refer to its argument,
 * while another parameter gets the value moved into it. Arguments are looked up with the caller's
 * tables, so enter_caller and leave_caller switch to them and back around each lookup; otherwise
 * the callee's tables are current. counts_ gathers the stack values that slots refer to and ends
 * up in the call record, from which RETURN drops them.
 */
#include "runtime/procs/binding.h"

#include <cstdio>
#include <string>

#include "runtime/procs/layout.h"

namespace kt::procs {

namespace code = values::code;
namespace handle = values::handle;

namespace {

// Declarations that can never be copied into a by-value parameter.
bool is_declaration(std::uint8_t type) {
  switch (type) {
    case code::file:
    case code::key:
    case code::index:
    case code::dos_file:
    case code::report:
    case code::screen:
      return true;
    default:
      return false;
  }
}

// What a parameter slot takes by its entry, without decoding it.
bool is_passed_as_entry(std::uint8_t type) { return is_declaration(type) || type == code::file_text; }

bool is_stack_top(Handle h) { return h == handle::long_top || h == handle::real_top || h == handle::string_top; }

// Call it only for handles that is_stack_top accepts: whatever is not long_top or real_top counts
// as a string.
ValueStack stack_of(Handle h) {
  if (h == handle::long_top) return ValueStack::longs;
  if (h == handle::real_top) return ValueStack::reals;
  return ValueStack::strings;
}

// A requirement of 0 accepts every type.
bool meets(std::uint8_t required, std::uint8_t type) { return required == 0 || required == type; }

std::string format_text(const char* f, std::size_t a, std::size_t b = 0) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, static_cast<int>(a), static_cast<int>(b));
  return buf;
}

}  // namespace

// The caller's tables come from the record on top, as the current tables are already the callee's.
ArgumentBinder::ArgumentBinder(Procs& procs, const CodeModule& callee)
    : procs_(procs), values_(procs.values_), callee_(callee), caller_(procs.calls_.top().caller_tables) {}

void ArgumentBinder::bind(std::span<const Handle> arguments) {
  auto header = ProcedureTableView::of(values_.table_bytes(callee_.tables));
  if (!header) procs_.core_.halt("", err::invalid_handle);
  std::size_t n = header->parameter_count();
  std::size_t k = arguments.size();
  if (n < k) procs_.core_.halt(format_text("%d DEFINED - %d PASSED", n, k), err::incorrect_parameters);
  if (n == 0) return;

  flags_offset_ = header->flags_offset();
  auto data = values_.data_bytes(callee_.tables);
  // The first test keeps the subtraction in the second from wrapping; the flags of all n
  // parameters must lie inside the data area.
  if (flags_offset_ > data.size() || data.size() - flags_offset_ < n) procs_.core_.halt("", err::invalid_handle);
  // The flags live in the procedure's own data area, so ones left by an earlier call have to be
  // cleared.
  for (std::size_t j = 0; j < n; ++j) data[flags_offset_ + j] = 0;

  // Going from last to first lets the last by-reference stack argument take the top element and
  // the one before it the next element down.
  for (std::size_t j = n; j >= 1; --j) {
    Handle parameter = header->parameter(j);
    const Handle* argument = j <= k ? &arguments[j - 1] : nullptr;
    auto entry = values_.entry(parameter);
    if (entry.empty()) fail(j, err::invalid_handle);
    if (entry[0] == code::parameter_slot) {
      bind_reference(j, parameter, entry[values::entry::param_required], argument);
    } else {
      bind_value(j, parameter, argument);
    }
  }
  procs_.calls_.top().counts = counts_;
}

void ArgumentBinder::bind_value(std::size_t j, Handle parameter, const Handle* argument) {
  // The destination is decoded first, while the callee's tables are current. An omitted argument
  // moves in empty text and its flag stays 0.
  values_.decode_destination(parameter);
  if (argument == nullptr) {
    values_.move_empty_text();
    return;
  }
  enter_caller();
  bool declaration = is_declaration(values_.named_type(*argument));
  leave_caller();
  if (declaration) fail(j, err::external_param_expected);
  decode_argument(*argument);
  values_.move_source();
  set_given_flag(j);
}

void ArgumentBinder::bind_reference(std::size_t j, Handle slot, std::uint8_t required, const Handle* argument) {
  if (argument == nullptr) {
    values_.set_unpassed(slot);
    return;
  }
  Handle a = *argument;
  if (is_stack_top(a)) {
    // These handles are tested before argument_type, which would look them up as table entries.
    bind_stack_value(j, slot, required, a);
  } else if (a == handle::argument_top || a == handle::invalid || a == handle::invalid_low) {
    bind_operand(j, slot, required, a);
  } else {
    std::uint8_t type = argument_type(a);
    if (type == code::parameter_slot) {
      enter_caller();
      std::uint8_t callers_required = values_.entry(a)[values::entry::param_required];
      leave_caller();
      // The requirement of the caller's own slot is what counts, so a slot that takes anything (0)
      // cannot be passed on to one that requires a type.
      if (!meets(required, callers_required)) fail(j, err::param_type_mismatch);
      values_.copy_argument_record(a, caller_, slot);
    } else if (is_passed_as_entry(type)) {
      if (!meets(required, type)) fail(j, err::param_type_mismatch);
      values_.refer_to_entry(slot, a, caller_);
    } else {
      bind_operand(j, slot, required, a);
    }
  }
  set_given_flag(j);
}

// A value on top of a stack: the element at the depth that the values
// already taken or pushed for this call leave, counted from the top.
void ArgumentBinder::bind_stack_value(std::size_t j, Handle slot, std::uint8_t required, Handle argument) {
  if (required != 0) fail(j, err::param_type_mismatch);
  ValueStack s = stack_of(argument);
  auto& c = counts_[static_cast<std::size_t>(s)];
  std::size_t depth = values_.depth(s);
  if (depth <= c) fail(j, err::invalid_handle);
  // With a depth of 5 and two elements already counted, the slot gets index 5 - 1 - 2 = 2.
  values_.refer_to_stack(slot, s, depth - 1 - c);
  ++c;
}

// A variable or constant: a writable operand is named itself; a constant's
// value is pushed by its data kind and the slot names the pushed element.
void ArgumentBinder::bind_operand(std::size_t j, Handle slot, std::uint8_t required, Handle argument) {
  SourceInfo info = decode_argument(argument);
  if (!meets(required, info.type_code)) fail(j, err::param_type_mismatch);
  if (info.writable) {
    values_.refer_to_source(slot, caller_);
    return;
  }
  ValueStack s{};
  if (!values_.push_source(s)) fail(j, err::param_type_mismatch);
  values_.refer_to_stack(slot, s, values_.depth(s) - 1);
  // The pushed element lies above the arguments still waiting on that stack; counting it makes
  // bind_stack_value skip it. The count fits a byte, since a header has at most 255 parameters and
  // each adds at most one.
  ++counts_[static_cast<std::size_t>(s)];
}

std::uint8_t ArgumentBinder::argument_type(Handle argument) {
  enter_caller();
  auto entry = values_.entry(argument);
  std::uint8_t type = entry.empty() ? 0 : entry[0];
  leave_caller();
  return type;
}

SourceInfo ArgumentBinder::decode_argument(Handle argument) {
  enter_caller();
  SourceInfo info = values_.decode_source(argument);
  leave_caller();
  return info;
}

void ArgumentBinder::set_given_flag(std::size_t j) { values_.data_bytes(callee_.tables)[flags_offset_ + j - 1] = 1; }

void ArgumentBinder::fail(std::size_t j, int code) { procs_.core_.halt(format_text("PARAMETER %d", j), code); }

// Only the tables switch; current_ still names the callee. It is saved all the same, because
// pop_temporaries restores both from this record if RETURN finds it on the stack.
void ArgumentBinder::enter_caller() {
  CallRecord temporary;
  temporary.caller_module = procs_.current_;
  temporary.caller_tables = values_.current_tables();
  temporary.kind = CallKind::temporary;
  procs_.calls_.push(temporary);
  values_.make_current(caller_);
}

void ArgumentBinder::leave_caller() {
  CallRecord temporary = procs_.calls_.pop();
  values_.make_current(temporary.caller_tables);
}

}  // namespace kt::procs
