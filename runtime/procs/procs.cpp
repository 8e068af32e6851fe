/*
 * Runs procedure calls from lookup to return. CALL resolves the handle to a code module, enter
 * saves the caller's context in a call record and switches to the callee, ArgumentBinder connects
 * the arguments, and then the code runs. RETURN restores the saved context, drops the stack values
 * held for by-reference arguments and pushes a result if the kind of call has one. The call stack,
 * current_ and the current tables describe one context between them, so enter and RETURN change
 * all three.
 */
#include "runtime/procs/procs.h"

#include "runtime/procs/binding.h"
#include "runtime/procs/layout.h"

namespace kt::procs {

Procs::Procs(Core& core, ValuesPort& values, ProcsHooks hooks)
    : core_(core), values_(values), hooks_(std::move(hooks)), calls_(core) {}

// The number is the index in modules_, and procedure records store it, so the order of the modules
// must not change afterwards.
ModuleNumber Procs::add_module(CodeModule module) {
  modules_.push_back(std::move(module));
  return static_cast<ModuleNumber>(modules_.size() - 1);
}

// Procedure handle -> procedure entry -> procedure record -> code module.
// Anything that does not lead to a code module is an invalid handle.
const CodeModule& Procs::resolve(Handle procedure) {
  if (procedure == values::handle::invalid) core_.halt("", err::invalid_handle);
  auto globals = values_.table_bytes(values::global_module);
  std::size_t at = procedure & values::handle::offset_mask;
  if ((procedure & values::handle::global_bit) == 0 || at >= globals.size()) {
    core_.halt("", err::invalid_handle);
  }
  // The offset had to be checked first, because subspan must not start past the end.
  auto entry = ProcedureEntry::decode(globals.subspan(at));
  auto data = values_.data_bytes(values::global_module);
  if (!entry || entry->record_offset >= data.size()) core_.halt("", err::invalid_handle);
  auto record = ProcedureRecord::decode(data.subspan(entry->record_offset));
  if (!record || record->module_number >= modules_.size()) core_.halt("", err::invalid_handle);
  return modules_[record->module_number];
}

void Procs::CALL(CallKind kind, Handle procedure, std::span<const Handle> arguments) {
  const CodeModule& callee = resolve(procedure);
  auto number = static_cast<ModuleNumber>(&callee - modules_.data());
  // Measured before enter pushes its record, so a larger size after the code has run means that
  // record is still there.
  std::size_t depth = calls_.size();
  enter(kind, callee, number);
  ArgumentBinder(*this, callee).bind(arguments);
  callee.code();
  // A code that ended without RETURN returns no value.
  if (calls_.size() > depth) RETURN();
}

void Procs::enter(CallKind kind, const CodeModule& callee, ModuleNumber number) {
  CallRecord record;
  record.caller_module = current_;
  record.caller_tables = values_.current_tables();
  record.kind = kind;
  calls_.push(record);
  current_ = number;
  values_.make_current(callee.tables);
}

void Procs::pop_temporaries() {
  // The newest goes first, so the oldest temporary, which saved the procedure's own context, is
  // restored last.
  while (!calls_.empty() && calls_.top().kind == CallKind::temporary) {
    CallRecord t = calls_.pop();
    current_ = t.caller_module;
    values_.make_current(t.caller_tables);
  }
}

void Procs::RETURN(bool immediate, std::uint16_t value) {
  pop_temporaries();
  CallKind kind = calls_.empty() ? CallKind::procedure : calls_.top().kind;
  // The result is prepared while the returning procedure's tables are still current.
  values_.prepare_result(immediate, value, kind);
  // With no call active there is no caller to go back to, so the program ends.
  if (calls_.empty()) core_.end_program(0, err::normal_end);
  CallRecord record = calls_.pop();
  Tables returning = values_.current_tables();
  if (hooks_.close_screens) hooks_.close_screens(returning);
  current_ = record.caller_module;
  values_.make_current(record.caller_tables);
  // The drops come before push_result; the other way round, a result could be dropped in place of
  // an argument value.
  for (std::size_t s = 0; s < value_stack_count; ++s) {
    values_.drop(static_cast<ValueStack>(s), record.counts[s]);
  }
  if (kind != CallKind::procedure) values_.push_result(kind);
}

void Procs::run_main() {
  auto header = GlobalTableHeader::decode(values_.table_bytes(values::global_module));
  if (!header) core_.halt("", err::invalid_handle);
  CALL(CallKind::procedure, header->main_handle, {});
  core_.end_program(0, core_.error_code());
}

}  // namespace kt::procs
