#include "runtime/values/copy_plan.h"

#include <cstring>

#include "runtime/values/convert.h"
#include "runtime/values/statements.h"
#include "runtime/values/values.h"

namespace kt::values {
namespace {

// Whether the descriptor names a variable at a fixed address that decoding
// the handle again would name the same way: the handle's own entry, neither
// a stack top nor a parameter (whose argument changes with the call).
bool kept(const Values& v, Handle h, const Descriptor& d) {
  if (h >= handle::invalid_low) return false;
  if (d.module != v.module_of(h) || d.entry != (h & handle::offset_mask)) return false;
  switch (d.cls) {
    case cls::decimal_var:
    case cls::real_var:
    case cls::long_var:
    case cls::short_var:
    case cls::byte_var:
    case cls::string_var:
    case cls::picture_string: return d.addr != nullptr;
    default: return false;
  }
}

// Whether the matrix's cell for the pair copies the source's bytes as they
// are: the same class and length, and for decimals the same digits.
bool plain_copy(const Descriptor& s, const Descriptor& d) {
  if (s.cls != d.cls || s.length != d.length || s.picture || d.picture) return false;
  switch (s.cls) {
    case cls::decimal_var: return s.i == d.i && s.d == d.d;
    case cls::real_var:
    case cls::long_var:
    case cls::short_var:
    case cls::byte_var:
    case cls::string_var: return true;
    default: return false;
  }
}

bool overlap(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) { return a < b + n && b < a + n; }

}  // namespace

void CopyPlan::plan(Values& v) {
  module_ = v.current();
  steps_.clear();
  kept_.clear();
  kept_.reserve(2 * pairs_.size());
  for (std::size_t i = 0; i < pairs_.size(); ++i) {
    const auto [from, to] = pairs_[i];
    // Decoded and converted as ASSIGN does it, in the same order.
    Descriptor s = v.decode(from, Access::read);
    Descriptor d = v.decode(to, Access::write);
    convert(v, s, d);
    Step step{Step::general, i};
    if (kept(v, from, s) && kept(v, to, d)) {
      if (plain_copy(s, d)) {
        step = Step{Step::block, i, 1, s.addr, d.addr, s.length};
      } else {
        step.kind = Step::converted;
        step.source = kept_.size();
        kept_.push_back(s);
        step.destination = kept_.size();
        kept_.push_back(d);
      }
    }
    // A block that goes on where the last one ended joins it, unless the
    // two ranges would overlap.
    if (step.kind == Step::block && !steps_.empty()) {
      Step& last = steps_.back();
      if (last.kind == Step::block && last.from + last.length == step.from && last.to + last.length == step.to &&
          !overlap(last.from, last.to, last.length + step.length)) {
        last.length += step.length;
        last.pairs += 1;
        continue;
      }
    }
    steps_.push_back(step);
  }
  planned_ = true;
}

void CopyPlan::run(Values& v) {
  if (!planned_) return plan(v);
  if (v.current() != module_) {
    for (const auto& [from, to] : pairs_) assign(v, from, to);
    return;
  }
  for (const Step& step : steps_) {
    switch (step.kind) {
      case Step::block: std::memmove(step.to, step.from, step.length); break;
      case Step::converted: convert(v, kept_[step.source], kept_[step.destination]); break;
      case Step::general: assign(v, pairs_[step.pair].first, pairs_[step.pair].second); break;
    }
  }
}

CopyPlan::Shape CopyPlan::shape() const {
  Shape s;
  for (const Step& step : steps_) {
    if (step.kind == Step::block) {
      s.copied += step.pairs;
      ++s.blocks;
    } else if (step.kind == Step::converted) {
      ++s.converted;
    }
  }
  return s;
}

}  // namespace kt::values
