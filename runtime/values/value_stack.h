// A last-in-first-out stack of the run time: one block of elements that
// starts with room for a few, grows by half when a push finds it full, and
// may not exceed 65,519 bytes.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

#include "runtime/core/core.h"
#include "runtime/core/error_table.h"
#include "runtime/values/types.h"

namespace kt::values {

template <class T>
class ValueStack {
 public:
  // `element_bytes` is the element's size in the block (its on-machine
  // size, which the limit counts); popping an empty stack halts with
  // `underflow_code`.
  ValueStack(Core& core, std::size_t element_bytes, std::size_t initial, int underflow_code)
      : core_(&core), element_bytes_(element_bytes), underflow_code_(underflow_code) {
    capacity_ = initial;
    items_.reserve(initial);
  }

  void push(const T& v) {
    if (items_.size() == capacity_) grow();
    items_.push_back(v);
  }
  T pop() {
    if (items_.empty()) core_->halt("", underflow_code_);
    T v = items_.back();
    items_.pop_back();
    return v;
  }
  T& top() {
    if (items_.empty()) core_->halt("", underflow_code_);
    return items_.back();
  }
  // Element by position from the bottom (0 is the oldest).
  T& at(std::size_t index) { return items_.at(index); }
  const T& at(std::size_t index) const { return items_.at(index); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  std::size_t capacity() const { return capacity_; }
  void clear() { items_.clear(); }

 private:
  void grow() {
    const std::size_t next = capacity_ + capacity_ / 2;
    if (next == capacity_ || next * element_bytes_ > stack_limit_bytes) core_->halt("", err::insufficient_memory);
    try {
      items_.reserve(next);
    } catch (const std::bad_alloc&) {
      core_->halt("", err::insufficient_memory);
    }
    capacity_ = next;
  }

  Core* core_;
  std::size_t element_bytes_;
  int underflow_code_;
  std::size_t capacity_ = 0;
  std::vector<T> items_;
};

}  // namespace kt::values
