/*
 * Adapts values::Values to what procedure calls and control statements need. Operands are handled
 * in two steps: decode_source and decode_destination leave descriptors in source_ and
 * destination_, and move_source, push_source and refer_to_source then work on whatever was decoded
 * last, so the order of calls matters. Arguments reach a procedure through records written into
 * its parameter slots, naming a table entry, a place in a data area or a stack element. A function
 * result waits in result_ between prepare_result and push_result.
 */
#include "runtime/procs/values_port.h"

#include "runtime/values/statements.h"

#include <algorithm>

#include "runtime/values/attributes.h"
#include "runtime/core/little_endian.h"
#include "runtime/values/compare.h"
#include "runtime/values/convert.h"

namespace kt::procs {

namespace cls = values::cls;
using values::Access;
using values::ArgumentRecord;
using values::Descriptor;
using values::Space;
using values::long_value;
using values::real_value;
using values::short_literal;

namespace {

// Any kind other than long_function and real_function gets the string stack, so callers must rule
// out kinds without a result first.
Descriptor stack_destination(CallKind kind) {
  Descriptor d;
  d.cls = kind == CallKind::long_function ? cls::long_stack
          : kind == CallKind::real_function ? cls::real_stack
                                            : cls::string_stack;
  return d;
}

// The zero or empty value only fixes the type that convert must produce; prepare_result overwrites
// it.
Descriptor held_result(CallKind kind) {
  if (kind == CallKind::long_function) return long_value(0);
  if (kind == CallKind::real_function) return real_value(0.0);
  return values::string_value(values::TextView{});
}

values::ModuleId module_for(Handle h, Tables current) {
  return (h & values::handle::global_bit) ? values::global_module : current;
}

}  // namespace

// An offset at or past the end of the table gives an empty span, which callers must test before
// reading the type code.
std::span<const std::uint8_t> ValuesPort::entry(Handle handle) const {
  auto& table = values_.module(values_.module_of(handle)).table;
  std::size_t at = handle & values::handle::offset_mask;
  if (at >= table.size()) return {};
  return std::span<const std::uint8_t>(table).subspan(at);
}

// Negative entries are the stack references that refer_to_stack writes; they have no table entry,
// so they give 0. The tests run before the module and table are indexed.
std::uint8_t ValuesPort::type_named_by(const ArgumentRecord& record) {
  if (!record.passed() || record.entry < 0 || record.module >= values_.module_count()) return 0;
  auto& table = values_.module(record.module).table;
  auto at = static_cast<std::size_t>(record.entry);
  return at < table.size() ? table[at] : 0;
}

// Follows one argument record at most: if the entry it names is itself a parameter slot, that
// slot's own type code is returned.
std::uint8_t ValuesPort::named_type(Handle handle) {
  if (handle == values::handle::argument_top) {
    return values_.arguments().empty() ? 0 : type_named_by(values_.arguments().top());
  }
  if (handle >= values::handle::invalid_low) return 0;
  auto e = entry(handle);
  if (e.empty()) return 0;
  if (e[0] != values::code::parameter_slot) return e[0];
  return type_named_by(ArgumentRecord::decode(record_of(values_.current(), handle)));
}

void ValuesPort::decode_destination(Handle handle) { destination_ = values_.decode(handle, Access::write); }

SourceInfo ValuesPort::decode_source(Handle handle) {
  source_ = values_.decode(handle, Access::read);
  return {source_.type_code, values::attribute(source_.type_code).writable()};
}

void ValuesPort::move_source() { values::convert(values_, source_, destination_); }

void ValuesPort::move_empty_text() {
  Descriptor empty = values::string_value(values::TextView{});
  values::convert(values_, empty, destination_);
}

// The whole slot must fit in its table, not just its first byte, or the program halts with
// invalid_handle. A slot with bit 15 set is looked up in the global module whatever `tables` says.
std::uint8_t* ValuesPort::record_of(Tables tables, Handle slot) {
  values::ModuleId m = module_for(slot, tables);
  auto& table = values_.module(m).table;
  std::size_t at = slot & values::handle::offset_mask;
  if (at + values::entry::param_slot_size > table.size()) values_.core().halt("", err::invalid_handle);
  return values_.argument_record_at(m, table.data() + at);
}

void ValuesPort::write_record(Handle slot, const ArgumentRecord& record) {
  record.encode(record_of(values_.current(), slot));
}

void ValuesPort::set_unpassed(Handle slot) { ArgumentRecord::encode_none(record_of(values_.current(), slot)); }

// The source slot is resolved against `from` and the target against the current tables, so a
// caller's record can be passed on while the callee's tables are current.
void ValuesPort::copy_argument_record(Handle from_slot, Tables from, Handle slot) {
  const std::uint8_t* source = record_of(from, from_slot);
  std::copy_n(source, ArgumentRecord::bytes, record_of(values_.current(), slot));
}

// The argument handle belongs to `owner`, while the slot belongs to the current tables. Bit 15 is
// turned into the module number and dropped from the entry: 0x8010 becomes the global module with
// entry 0x0010.
void ValuesPort::refer_to_entry(Handle slot, Handle argument, Tables owner) {
  ArgumentRecord r;
  r.module = module_for(argument, owner);
  r.entry = argument & values::handle::offset_mask;
  write_record(slot, r);
}

void ValuesPort::refer_to_source(Handle slot, Tables owner) {
  ArgumentRecord r;
  r.entry = source_.entry;
  r.module = source_.module == values::no_module ? owner : source_.module;
  // The value's place as an offset in its data area, so that the record
  // stays valid whatever happens to the memory around it.
  auto& data = values_.module(r.module).data;
  // A value outside the module's data area leaves the record's place at its default. One that
  // starts 40 bytes into the area is stored as offset 40.
  if (source_.addr != nullptr && source_.addr >= data.data() && source_.addr <= data.data() + data.size()) {
    r.value.space = values::data_space(r.module);
    r.value.offset = static_cast<std::uint32_t>(source_.addr - data.data());
  }
  write_record(slot, r);
}

// Counting from the bottom keeps the index right when more values are pushed above it. With three
// values on the stack, the top one is index 2.
void ValuesPort::refer_to_stack(Handle slot, ValueStack stack, std::size_t index) {
  ArgumentRecord r;
  r.module = values_.current();
  switch (stack) {
    case ValueStack::longs: r.entry = -2, r.value.space = Space::long_stack; break;
    case ValueStack::reals: r.entry = -3, r.value.space = Space::real_stack; break;
    case ValueStack::strings: r.entry = -4, r.value.space = Space::string_stack; break;
  }
  r.value.offset = static_cast<std::uint32_t>(index);
  write_record(slot, r);
}

// Bytes, shorts and longs all share the long stack. A byte is widened without sign, so 0xFF pushes
// 255, while a short keeps its sign, so 0xFFFF pushes -1. When the result is false, `pushed` is
// left unset.
bool ValuesPort::push_source(ValueStack& pushed) {
  const std::uint8_t* p = source_.addr;
  if (p == nullptr) return false;
  switch (values::attribute(source_.type_code).kind) {
    case values::kind::byte: values_.push_long(p[0]); pushed = ValueStack::longs; return true;
    case values::kind::short_: values_.push_long(le::get_i16(p)); pushed = ValueStack::longs; return true;
    case values::kind::long_: values_.push_long(le::get_i32(p)); pushed = ValueStack::longs; return true;
    case values::kind::real: values_.push_real(le::get_real(p)); pushed = ValueStack::reals; return true;
    case values::kind::string: values_.push_string(p, source_.length); pushed = ValueStack::strings; return true;
    default: return false;
  }
}

std::size_t ValuesPort::depth(ValueStack stack) const {
  switch (stack) {
    case ValueStack::longs: return values_.longs().size();
    case ValueStack::reals: return values_.reals().size();
    case ValueStack::strings: return values_.strings().size();
  }
  return 0;
}

void ValuesPort::drop(ValueStack stack, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    switch (stack) {
      case ValueStack::longs: values_.longs().pop(); break;
      case ValueStack::reals: values_.reals().pop(); break;
      case ValueStack::strings: values_.strings().pop(); break;
    }
  }
}

void ValuesPort::prepare_result(bool immediate, std::uint16_t value, CallKind kind) {
  Descriptor result;
  // The flag must be tested before the value, because 0xFFFF is both the literal -1 and the handle
  // that means no value.
  if (immediate) {
    result = short_literal(static_cast<std::int16_t>(value));
  } else if (value == values::handle::invalid) {
    result = short_literal(0);
  } else {
    result = values_.decode(value, Access::read);
  }
  // The operand has already been decoded here, so a stack operand is consumed even when the call
  // kind wants no result.
  if (kind == CallKind::procedure || kind == CallKind::temporary) return;
  // Converting now leaves a finished value in result_, so push_result needs no handle and still
  // works after other tables have been made current.
  result_ = held_result(kind);
  values::convert(values_, result, result_);
}

// Valid only for kinds 1 to 3 and after prepare_result with the same kind; converting into a stack
// descriptor is what pushes the value.
void ValuesPort::push_result(CallKind kind) {
  Descriptor top = stack_destination(kind);
  values::convert(values_, result_, top);
}

void ValuesPort::assign(Handle source, Handle destination) {
  values::assign(values_, source, destination);
}

void ValuesPort::compare_immediate(Handle operand, std::int16_t value) {
  values::compare_immediate(values_, operand, value);
}

void ValuesPort::test(Handle operand) {
  values::test(values_, operand);
}

// This is a full decode for reading, so asking for the class of -5 takes its argument record off
// the argument stack.
std::uint8_t ValuesPort::value_class(Handle handle) { return values_.decode(handle, Access::read).cls; }

std::int32_t ValuesPort::read_long(Handle handle) {
  Descriptor s = values_.decode(handle, Access::read);
  return values::long_of(values_, s);
}

double ValuesPort::read_real(Handle handle) {
  Descriptor s = values_.decode(handle, Access::read);
  return values::real_of(values_, s);
}

// Uses local descriptors, so a source or destination decoded earlier for move_source stays as it
// was.
void ValuesPort::store_long(Handle handle, std::int32_t value) {
  Descriptor d = values_.decode(handle, Access::write);
  Descriptor s = long_value(value);
  values::convert(values_, s, d);
}

void ValuesPort::store_real(Handle handle, double value) {
  Descriptor d = values_.decode(handle, Access::write);
  Descriptor s = real_value(value);
  values::convert(values_, s, d);
}

}  // namespace kt::procs
