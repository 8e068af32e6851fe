// Fuzz target: one key file (header, root and nodes of the tree) opened,
// walked in key order, searched and added to. The first byte chooses the
// file and key (the data profile's two, the census file's six); the rest is
// the key file. The data file and the other key files are well formed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_files.h"

namespace {

// Every key file of the keyed templates: the template and the extension.
const std::vector<std::pair<const kt::fuzz::Template*, std::string>>& key_files() {
  static const auto all = [] {
    std::vector<std::pair<const kt::fuzz::Template*, std::string>> v;
    for (const auto& t : kt::fuzz::templates(kt::fuzz::scratch()))
      for (const auto& [ext, bytes] : t.files)
        if (ext.size() == 4 && ext[1] == 'K') v.emplace_back(&t, ext);
    return v;
  }();
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const auto& all = key_files();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::uint8_t choice = static_cast<std::uint8_t>(i);
    kt::fuzz::write_seed_if_asked(*all[i].first, all[i].second, all[i].first->base + all[i].second.substr(1),
                                  {&choice, 1});
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto& all = key_files();
  const auto& [t, ext] = all[data[0] % all.size()];
  kt::fuzz::run_round(kt::fuzz::scratch(), *t, ext, {data + 1, size - 1}, kt::fuzz::Round::read);
  return 0;
}
