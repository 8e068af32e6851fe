#include "runtime/startup/options_ctl.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace kt::startup {

namespace {

std::string in_directory(const std::string& dir, std::string_view name) {
  if (dir.empty() || dir == ".") return std::string(name);
  return dir.back() == '/' ? dir + std::string(name) : dir + "/" + std::string(name);
}

// The places OPTIONS.CTL is looked for, in order: the current directory,
// then each directory of PATH.
std::vector<std::string> candidates(const Environment& env) {
  std::vector<std::string> places{std::string(options_file_name)};
  const auto path = env.get("PATH");
  if (!path) return places;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = path->find(':', start);
    const std::string dir = path->substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    places.push_back(in_directory(dir, options_file_name));
    if (colon == std::string::npos) return places;
    start = colon + 1;
  }
}

// Opens the first candidate that is a regular file, a symbolic link to one
// followed: it is only read, and the user may keep one copy for several
// places. Anything else at the name (a directory, a FIFO, a device, a link
// that leads nowhere) is passed over as if absent, never opened, so that the
// start never waits on it. -1 when none opens.
int open_first(platform::DosFiles& dos, const Environment& env, std::string& path) {
  for (const std::string& candidate : candidates(env)) {
    if (!dos.find_first(candidate, 0)) continue;
    const int h = dos.open(candidate, platform::mode::read | platform::mode::deny_none, platform::Links::follow);
    if (h >= 0) {
      path = candidate;
      return h;
    }
  }
  path.clear();
  return -1;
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
  const std::uint16_t kept_error = dos.last_error();
  std::string path;
  const int h = open_first(dos, env, path);
  if (h >= 0) dos.close(h);
  dos.set_last_error(kept_error);
  return path;
}

OptionsLoad load_options(platform::DosFiles& dos, const Environment& env, NationalConfig& national) {
  const std::uint16_t kept_error = dos.last_error();
  OptionsLoad result;
  const int h = open_first(dos, env, result.path);
  if (h >= 0) {
    std::array<std::uint8_t, 4> sig{};
    if (read_fully(dos, h, sig.data(), sig.size()) == sig.size() &&
        std::equal(sig.begin(), sig.end(), std::begin(options_signature))) {
      result.signature = true;
      std::array<std::uint8_t, national_block::size> block{};
      result.loaded = read_fully(dos, h, block.data(), block.size());
      national.apply_block(std::span<const std::uint8_t>(block.data(), result.loaded));
      if (result.loaded == block.size()) national.collate = true;
    }
    dos.close(h);
  }
  dos.set_last_error(kept_error);
  return result;
}

}  // namespace kt::startup
