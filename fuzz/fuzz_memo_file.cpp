// Fuzz target: the memo file of a census file (its header and chains of
// blocks) read with every record and written by an ADD. The data and key
// files beside it are well formed.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_files.h"

namespace {

const kt::fuzz::Scratch& scratch() {
  static const kt::fuzz::Scratch s;
  return s;
}

const kt::fuzz::Template& census() {
  for (const auto& t : kt::fuzz::templates(scratch()))
    if (t.files.count(".MEM") != 0) return t;
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kt::fuzz::write_seed_if_asked(census(), ".MEM", census().base);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kt::fuzz::run_round(scratch(), census(), ".MEM", {data, size}, kt::fuzz::Round::read);
  return 0;
}
