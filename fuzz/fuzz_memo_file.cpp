// Fuzz target: the memo file of a census file (its header and chains of
// blocks) read with every record and written by an ADD. The data and key
// files beside it are well formed.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_files.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kt::fuzz::write_seed_if_asked(kt::fuzz::census_with_memo(), ".MEM", kt::fuzz::census_with_memo().base);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kt::fuzz::run_round(kt::fuzz::scratch(), kt::fuzz::census_with_memo(), ".MEM", {data, size}, kt::fuzz::Round::read);
  return 0;
}
