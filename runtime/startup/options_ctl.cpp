/*
 * Finds the national-language file, checks its signature and lays its block over the settings the
 * caller passes in. load_options gets the path from find_options_file; an empty path, a failed
 * open or a wrong signature skips the block and leaves the settings alone. The result records how
 * far the load came.
 */
#include "runtime/startup/options_ctl.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace kt::startup {

namespace {

std::string in_directory(const std::string& dir, std::string_view name) {
  if (dir.empty() || dir == ".") return std::string(name);
  return dir.back() == '/' ? dir + std::string(name) : dir + "/" + std::string(name);
}

bool is_file(platform::DosFiles& dos, const std::string& path) {
  const int a = dos.get_attributes(path);
  // A negative result counts as no file, and the directory bit rules out a directory that bears
  // the name.
  return a >= 0 && (a & platform::attr::directory) == 0;
}

// Reads up to n bytes, completing short reads.
std::size_t read_fully(platform::DosFiles& dos, int handle, std::uint8_t* into, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const long r = dos.read(handle, into + got, n - got);
    // End of file and a read error both end the loop, so callers compare the count with n to
    // notice a short read.
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

}  // namespace

std::string find_options_file(platform::DosFiles& dos, const Environment& env) {
  const std::string here(options_file_name);
  if (is_file(dos, here)) return here;
  const auto path = env.get("PATH");
  if (!path) return {};
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = path->find(':', start);
    // A PATH of "/a::/b" gives "/a", "" and "/b"; in_directory turns the empty entry into the bare
    // file name.
    const std::string dir = path->substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    const std::string candidate = in_directory(dir, options_file_name);
    if (is_file(dos, candidate)) return candidate;
    if (colon == std::string::npos) return {};
    start = colon + 1;
  }
}

OptionsLoad load_options(platform::DosFiles& dos, const Environment& env, NationalConfig& national) {
  // Saved before the first lookup, because the file calls below may change it, and put back at the
  // single return.
  const std::uint16_t kept_error = dos.last_error();
  OptionsLoad result;
  result.path = find_options_file(dos, env);
  if (!result.path.empty()) {
    const int h = dos.open(result.path, platform::mode::read | platform::mode::deny_none);
    if (h >= 0) {
      std::array<std::uint8_t, 4> sig{};
      if (read_fully(dos, h, sig.data(), sig.size()) == sig.size() &&
          std::equal(sig.begin(), sig.end(), std::begin(options_signature))) {
        result.signature = true;
        std::array<std::uint8_t, national_block::size> block{};
        result.loaded = read_fully(dos, h, block.data(), block.size());
        // The span ends at the bytes read, so the zeros that fill the rest of the array are not
        // handed over as settings.
        national.apply_block(std::span<const std::uint8_t>(block.data(), result.loaded));
        if (result.loaded == block.size()) national.collate = true;
      }
      dos.close(h);
    }
  }
  dos.set_last_error(kept_error);
  return result;
}

}  // namespace kt::startup
