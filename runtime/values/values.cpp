/*
 * Holds run-time values as fixed-size stack elements and as bytes in per-module data areas, and
 * converts between raw addresses and references that can be stored. reference_of names a stack
 * index or a data offset for an address, and address turns such a reference back into a pointer.
 * Argument records carry these references, either on the argument stack or as bytes through encode
 * and decode. Checks that do not hold end in fail, which halts with an error code and does not
 * return.
 */
#include "runtime/values/values.h"

#include <algorithm>
#include <optional>

#include "runtime/core/error_table.h"
#include "runtime/core/little_endian.h"

namespace kt::values {

Values::Values(Core& core)
    : core_(core),
      longs_(core, sizeof(LongElem), stack_room::initial, err::long_stack_empty),
      reals_(core, sizeof(RealElem), stack_room::initial, err::real_stack_empty),
      strings_(core, sizeof(StringElem), stack_room::initial, err::string_stack_empty),
      arguments_(core, stack_room::argument_bytes, stack_room::initial, err::argument_stack_empty),
      truths_(core, sizeof(TruthValue), stack_room::truth_initial, err::truth_stack_empty),
      saved_tables_(core, stack_room::saved_tables_bytes, stack_room::initial, err::saved_tables_empty) {
  // Module ids are indexes into this list, so the global module must go in first to get id 0.
  modules_.push_back(std::make_unique<Module>());
}

ModuleId Values::add_module() {
  modules_.push_back(std::make_unique<Module>());
  return static_cast<ModuleId>(modules_.size() - 1);
}

void Values::fail(int code) { core_.halt("", code); }

void Values::push_long(std::int32_t v) {
  LongElem e{};
  le::put32(e.data(), static_cast<std::uint32_t>(v));
  longs_.push(e);
}

std::int32_t Values::pop_long() { return le::get_i32(longs_.pop().data()); }

void Values::push_real(double v) {
  RealElem e{};
  le::put_real(e.data(), v);
  reals_.push(e);
}

double Values::pop_real() { return le::get_real(reals_.pop().data()); }

void Values::push_string(const std::uint8_t* chars, std::size_t n) {
  StringElem e{};
  // The length byte holds at most 255, so longer text is cut: 300 characters store 255 in e[0] and
  // the first 255 characters after it.
  n = std::min<std::size_t>(n, 255);
  e[0] = static_cast<std::uint8_t>(n);
  std::copy_n(chars, n, e.begin() + 1);
  strings_.push(e);
}

StringElem Values::pop_string() { return strings_.pop(); }

ArgumentRecord Values::take_argument() {
  if (keep_on_top_) {
    keep_on_top_ = false;
    return arguments_.top();
  }
  return arguments_.pop();
}

std::uint8_t* Values::address(const ValueRef& ref) {
  auto element = [&](auto& stack) -> std::uint8_t* {
    // A stack can shrink after the reference was made, so the index is checked against the present
    // size.
    if (ref.offset >= stack.size()) fail(err::invalid_handle);
    return stack.at(ref.offset).data();
  };
  switch (ref.space) {
    case Space::none: return nullptr;
    case Space::long_stack: return element(longs_);
    case Space::real_stack: return element(reals_);
    case Space::string_stack: return element(strings_);
  }
  // The remaining spaces are data areas, and the number of the space is used as the module id.
  const auto m = static_cast<std::size_t>(ref.space);
  if (m >= modules_.size()) fail(err::invalid_handle);
  auto& data = modules_[m]->data;
  if (ref.offset > data.size()) fail(err::invalid_handle);
  return data.data() + ref.offset;
}

ValueRef Values::reference_of(const Descriptor& d) {
  if (!d.addr) return {};
  // Finds the element whose bytes contain the address and returns its index, which address later
  // passes to the same stack's at.
  auto in_stack = [&](auto& stack, Space space) -> std::optional<ValueRef> {
    for (std::size_t k = 0; k < stack.size(); ++k)
      if (d.addr >= stack.at(k).data() && d.addr < stack.at(k).data() + stack.at(k).size())
        return ValueRef{space, static_cast<std::uint32_t>(k)};
    return std::nullopt;
  };
  // A STRING passed by value points after the element's length byte.
  if (d.entry == -2) return in_stack(longs_, Space::long_stack).value_or(ValueRef{});
  if (d.entry == -3) return in_stack(reals_, Space::real_stack).value_or(ValueRef{});
  if (d.entry == -4) return in_stack(strings_, Space::string_stack).value_or(ValueRef{});
  for (std::size_t m = 0; m < modules_.size(); ++m) {
    auto& data = modules_[m]->data;
    if (d.addr >= data.data() && d.addr < data.data() + data.size())
      return ValueRef{data_space(static_cast<ModuleId>(m)), static_cast<std::uint32_t>(d.addr - data.data())};
  }
  return {};
}

std::span<std::uint8_t> Values::bytes(ModuleId m, std::uint32_t offset, std::size_t n) {
  auto& data = module(m).data;
  // Checks the end of the range, not just its start: with 100 bytes of data, offset 90 with n 10
  // passes and n 11 halts.
  if (static_cast<std::size_t>(offset) + n > data.size()) fail(err::invalid_handle);
  return std::span<std::uint8_t>(data.data() + offset, n);
}

void ArgumentRecord::encode(std::uint8_t* out) const {
  // Clears the whole record first, so bytes that no field covers are zero instead of whatever out
  // held.
  std::fill_n(out, bytes, std::uint8_t{0});
  le::put16(out + at_entry, static_cast<std::uint16_t>(entry));
  le::put16(out + at_module, module);
  le::put16(out + at_space, static_cast<std::uint16_t>(value.space));
  le::put32(out + at_offset, value.offset);
}

ArgumentRecord ArgumentRecord::decode(const std::uint8_t* in) {
  ArgumentRecord r;
  r.entry = le::get_i16(in + at_entry);
  // An entry of none makes the other fields meaningless, so they are not read and a default record
  // is returned.
  if (r.entry == none) return ArgumentRecord{};
  r.module = le::get16(in + at_module);
  r.value.space = static_cast<Space>(le::get16(in + at_space));
  r.value.offset = le::get32(in + at_offset);
  return r;
}

void ArgumentRecord::encode_none(std::uint8_t* out) { std::fill_n(out, bytes, std::uint8_t{0xFF}); }

}  // namespace kt::values
