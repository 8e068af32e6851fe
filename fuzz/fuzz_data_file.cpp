// Fuzz target: a data file (header, descriptors, records, free chain) opened
// and read in record and key order, its keys rebuilt, a record added. The
// file is taken for the declaration whose prefix its header names; the memo
// and key files beside it are well formed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "files/data_format.h"
#include "fuzz/fuzz_files.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (const auto& t : kt::fuzz::templates(kt::fuzz::scratch())) kt::fuzz::write_seed_if_asked(t, ".DAT", t.base);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& all = kt::fuzz::templates(kt::fuzz::scratch());
  const kt::fuzz::Template* chosen = &all[size % all.size()];
  constexpr std::size_t at = kt::files::DataHeader::off_prefix;
  if (size >= at + 3) {
    const std::string_view prefix(reinterpret_cast<const char*>(data) + at, 3);
    for (const auto& t : all)
      if (t.decl.prefix == prefix) chosen = &t;
  }
  kt::fuzz::run_round(kt::fuzz::scratch(), *chosen, ".DAT", {data, size}, kt::fuzz::Round::read_build);
  return 0;
}
