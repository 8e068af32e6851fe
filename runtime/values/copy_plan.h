// A copy plan: the ASSIGNs of a record loop, pairs of source and destination
// handles that name the same fields for every record. The first run decodes
// each pair as ASSIGN does; later runs convert the kept descriptors through
// the conversion matrix, and pairs whose conversion is a plain byte copy (the
// same class and length, no picture) are copied as blocks, neighbours
// together. It is a cache of the matrix, never a second statement of it:
// operands that decoding could name differently from one record to the next
// (stack tops, parameters, screen fields) stay with the general ASSIGN.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "runtime/values/descriptor.h"
#include "runtime/values/types.h"

namespace kt::values {

class Values;

class CopyPlan {
 public:
  explicit CopyPlan(std::vector<std::pair<Handle, Handle>> pairs) : pairs_(std::move(pairs)) {}

  // ASSIGN of every pair, in order. The record buffers and the variables the
  // handles name must not move between runs, nor the current procedure change.
  void run(Values& v);

  // What the plan made of its pairs (after the first run): pairs converted
  // from kept descriptors, pairs copied as blocks, and the blocks.
  struct Shape {
    std::size_t converted = 0, copied = 0, blocks = 0;
  };
  Shape shape() const;

 private:
  // One step: a block copy, a conversion of kept descriptors, or the
  // general ASSIGN of pair `pair`.
  struct Step {
    enum Kind : std::uint8_t { block, converted, general } kind;
    std::size_t pair = 0;
    std::size_t pairs = 1;  // pairs a block covers
    const std::uint8_t* from = nullptr;
    std::uint8_t* to = nullptr;
    std::size_t length = 0;
    std::size_t source = 0, destination = 0;  // kept descriptors of a conversion
  };

  void plan(Values& v);

  std::vector<std::pair<Handle, Handle>> pairs_;
  std::vector<Step> steps_;
  std::vector<Descriptor> kept_;
  ModuleId module_ = no_module;
  bool planned_ = false;
};

}  // namespace kt::values
