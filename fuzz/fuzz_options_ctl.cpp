// Fuzz target: OPTIONS.CTL, the national-language file (collation table,
// letter lists, case tables, month names, the disk-error texts), loaded as
// start-up loads it; then the census file's keys are added to and walked
// under it. Any file is taken as far as it goes or not at all.
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "fuzz/fuzz_files.h"
#include "runtime/startup/options_ctl.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The seed: the signature and the built-in block, whole.
  const auto block = kt::NationalConfig::defaults().block;
  kt::fuzz::Template t = kt::fuzz::census_with_memo();
  t.files[".CTL"] = kt::fuzz::Bytes(std::begin(kt::startup::options_signature), std::end(kt::startup::options_signature));
  t.files[".CTL"].insert(t.files[".CTL"].end(), block.begin(), block.end());
  kt::fuzz::write_seed_if_asked(t, ".CTL", "OPTIONS");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kt::fuzz::Layout layout;
  layout.extra[std::string(kt::startup::options_file_name)] = kt::fuzz::Bytes(data, data + size);
  kt::fuzz::run_round(kt::fuzz::scratch(), kt::fuzz::census_with_memo(), layout, kt::fuzz::Round::read, [](kt::Program& p) {
    const kt::startup::Environment env({{"PATH", kt::fuzz::scratch().path()}});
    kt::startup::load_options(p.core.dos(), env, p.core.national());
  });
  return 0;
}
