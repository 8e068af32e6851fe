// The run-time values: the global and procedure variable tables with their
// data areas, the value stacks, the comparison result and the keep-on-top
// flag, and the decoding of a handle into a value descriptor.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "runtime/core/core.h"
#include "runtime/values/descriptor.h"
#include "runtime/values/screen_counter.h"
#include "runtime/values/screen_host.h"
#include "runtime/values/types.h"
#include "runtime/values/value_stack.h"

namespace kt::values {

// A variable table and its data area: the global module, or one procedure
// module. The table is a packed sequence of entries indexed by byte offset.
struct Module {
  std::vector<std::uint8_t> table;
  std::vector<std::uint8_t> data;
};

enum class Access { read, write };

using LongElem = std::array<std::uint8_t, 4>;      // little-endian
using RealElem = std::array<std::uint8_t, 8>;      // little-endian IEEE double
using StringElem = std::array<std::uint8_t, 256>;  // length byte, then up to 255 characters
using TruthValue = std::uint8_t;

namespace stack_room {
inline constexpr std::size_t initial = 10;
inline constexpr std::size_t truth_initial = 20;
inline constexpr std::size_t argument_bytes = 16;
inline constexpr std::size_t saved_tables_bytes = 8;
inline constexpr std::size_t open_screen_bytes = 50;
}  // namespace stack_room

class Values {
 public:
  explicit Values(Core& core);
  Values(const Values&) = delete;
  Values& operator=(const Values&) = delete;

  Core& core() { return core_; }

  // Modules. The global module (id 0) exists from the start; procedure
  // modules are added as the program declares them.
  ModuleId add_module();
  Module& module(ModuleId id) { return *modules_.at(id); }
  const Module& module(ModuleId id) const { return *modules_.at(id); }
  std::size_t module_count() const { return modules_.size(); }
  Module& global() { return module(global_module); }
  // The current procedure module: handles with bit 15 clear name its entries.
  ModuleId current() const { return current_; }
  void set_current(ModuleId id) { current_ = id; }
  // The module a handle's entry lies in, and the entry's offset.
  ModuleId module_of(Handle h) const { return (h & handle::global_bit) ? global_module : current_; }

  // Screen fields reach the open screen through this host; none means that
  // no screen can be open.
  void set_screen_host(ScreenFieldHost* host) { screen_host_ = host; }
  ScreenFieldHost* screen_host() const { return screen_host_; }
  // The counter that INCREMENT of a numeric screen field goes through.
  ScreenCounter& screen_counter() { return screen_counter_; }

  // Decodes a handle for reading or for writing (halts on every failure).
  Descriptor decode(Handle h, Access access);
  // Decodes the entry at `offset` of module `m`; `element` replaces the
  // value address computed from the entry (an array element, a reference).
  Descriptor decode_entry(ModuleId m, std::uint16_t offset, Access access, std::uint8_t* element = nullptr);
  // The coded picture that a picture handle names (none when the handle
  // does not name a picture constant).
  const std::uint8_t* picture_of(Handle h);
  // The address of a value reference (data area or stack element).
  std::uint8_t* address(const ValueRef& ref);
  // Where a decoded operand's value lies, as an argument record names it:
  // in its module's data area or in a stack element (none for operands that
  // have no address, such as screen fields).
  ValueRef reference_of(const Descriptor& d);
  // `n` bytes of a module's data area from `offset` (a record buffer for the
  // file engine). Valid while no more storage is declared in the module.
  std::span<std::uint8_t> bytes(ModuleId m, std::uint32_t offset, std::size_t n);
  // The argument record a parameter slot entry holds in its data area.
  std::uint8_t* argument_record_at(ModuleId m, const std::uint8_t* slot_entry);

  // Value stacks.
  void push_long(std::int32_t v);
  std::int32_t pop_long();
  void push_real(double v);
  double pop_real();
  void push_string(const std::uint8_t* chars, std::size_t n);  // keeps at most 255
  StringElem pop_string();
  void push_argument(const ArgumentRecord& r) { arguments_.push(r); }
  ArgumentRecord pop_argument() { return arguments_.pop(); }
  // Takes the argument record for handle -5: popped, or copied from the top
  // when the keep-on-top flag is set (which clears the flag).
  ArgumentRecord take_argument();
  void push_truth(TruthValue t) { truths_.push(t); }
  TruthValue pop_truth() { return truths_.pop(); }
  void push_saved_tables(ModuleId m) { saved_tables_.push(m); }
  ModuleId pop_saved_tables() { return saved_tables_.pop(); }

  ValueStack<LongElem>& longs() { return longs_; }
  ValueStack<RealElem>& reals() { return reals_; }
  ValueStack<StringElem>& strings() { return strings_; }
  ValueStack<ArgumentRecord>& arguments() { return arguments_; }
  ValueStack<TruthValue>& truths() { return truths_; }
  ValueStack<ModuleId>& saved_tables() { return saved_tables_; }

  // The comparison result: -1, 0 or +1 from the last comparison or TEST.
  std::int8_t comparison() const { return comparison_; }
  void set_comparison(int c) { comparison_ = static_cast<std::int8_t>(c < 0 ? -1 : c > 0 ? 1 : 0); }
  // When set, the next decoding of handle -5 keeps the record on the stack.
  bool keep_on_top() const { return keep_on_top_; }
  void set_keep_on_top(bool k) { keep_on_top_ = k; }

 private:
  [[noreturn]] void fail(int code);
  const std::uint8_t* entry_at(ModuleId m, std::uint16_t offset, std::size_t bytes);
  // Fill a freshly made descriptor in place.
  void decode_into(Descriptor& d, Handle h, Access access);
  void decode_entry_into(Descriptor& d, ModuleId m, std::uint16_t offset, Access access, std::uint8_t* element);
  void decode_argument_into(Descriptor& d, const ArgumentRecord& rec, Access access);
  void fill_screen_field(Descriptor& d, ModuleId m, std::uint16_t offset, const std::uint8_t* e);

  Core& core_;
  std::vector<std::unique_ptr<Module>> modules_;
  ModuleId current_ = global_module;
  ScreenFieldHost* screen_host_ = nullptr;
  ScreenCounter screen_counter_{*this};
  ValueStack<LongElem> longs_;
  ValueStack<RealElem> reals_;
  ValueStack<StringElem> strings_;
  ValueStack<ArgumentRecord> arguments_;
  ValueStack<TruthValue> truths_;
  ValueStack<ModuleId> saved_tables_;
  std::int8_t comparison_ = 0;
  bool keep_on_top_ = false;
};

}  // namespace kt::values
