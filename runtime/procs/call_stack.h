// The procedure call stack: one call record per active call, and the
// temporary records pushed while an argument is decoded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/core/core.h"
#include "runtime/procs/values_port.h"

namespace kt::procs {

// The number of a code module; the main module has none.
using ModuleNumber = std::uint32_t;
inline constexpr ModuleNumber main_module = 0xFFFFFFFF;

struct CallRecord {
  ModuleNumber caller_module = main_module;
  std::uint32_t further = 0;     // saved and restored with the context, unused here
  Tables caller_tables;          // the caller's variable table and data area
  std::array<std::uint16_t, 2> words{0xFFFF, 0xFFFF};
  // LONG, REAL and STRING values pushed or taken for by-reference arguments.
  std::array<std::uint8_t, value_stack_count> counts{};
  CallKind kind = CallKind::procedure;

  std::uint8_t& count(ValueStack s) { return counts[static_cast<std::size_t>(s)]; }
};


// A last-in-first-out list of call records. A push that finds no memory is
// error 8.
class CallStack {
 public:
  explicit CallStack(kt::Core& core) : core_(core) {}

  bool empty() const { return records_.empty(); }
  std::size_t size() const { return records_.size(); }
  CallRecord& top() { return records_.back(); }
  const CallRecord& top() const { return records_.back(); }
  const CallRecord& at(std::size_t i) const { return records_[i]; }

  void push(const CallRecord& record);
  CallRecord pop();

 private:
  kt::Core& core_;
  std::vector<CallRecord> records_;
};

}  // namespace kt::procs
