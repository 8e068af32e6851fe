/*
 * Builds the work-memory pools from environment settings and reports their sizes. create passes
 * each value through parse_pool and make_pool, and a value that fails in either is skipped without
 * stopping the others. The pools that succeed are kept in pools_, which owns their descriptors
 * until release closes them. figures adds up the reserved bytes on request.
 */
#include "runtime/startup/work_memory.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace kt::startup {

namespace {

constexpr std::size_t max_directory = 80;
constexpr unsigned long give_up_step = 10 * 1024;
constexpr int name_attempts = 100;

bool is_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool names_memory(const std::string& dir) {
  std::string d = dir;
  while (!d.empty() && (d.back() == '\\' || d.back() == '/')) d.pop_back();
  if (d.size() != 6) return false;
  // Clearing bit 0x20 turns lower-case letters into capitals, so "memory/" matches once its slash
  // is gone.
  return std::equal(d.begin(), d.end(), "MEMORY", [](char a, char b) { return (a & ~0x20) == b; });
}

// Reserves up to `bytes` in the file, 10 KB less at a time while the disk is
// too small; the bytes reserved.
unsigned long reserve(int fd, unsigned long bytes) {
  for (;;) {
    if (bytes == 0) return 0;
    const int r = ::posix_fallocate(fd, 0, static_cast<off_t>(bytes));
    if (r == 0) return bytes;
    // Where the file system cannot preallocate, the file is given its length without its blocks
    // being set aside.
    if (r == EOPNOTSUPP || r == EINVAL) return ::ftruncate(fd, static_cast<off_t>(bytes)) == 0 ? bytes : 0;
    if (r != ENOSPC && r != EFBIG && r != EDQUOT) return 0;
    // A request of 25 KB is tried as 25600, 15360 and 5120 bytes, then becomes 0 and is given up.
    bytes = bytes > give_up_step ? bytes - give_up_step : 0;
  }
}

}  // namespace

std::optional<PoolConfig> parse_pool(const std::string& value) {
  const auto first = value.find(',');
  if (first == std::string::npos || first == 0) return std::nullopt;
  PoolConfig c;
  c.directory = value.substr(0, first);
  if (c.directory.size() > max_directory) return std::nullopt;
  const auto second = value.find(',', first + 1);
  // For "/tmp,512,M" first is 4 and second is 8, so size is the 3 characters "512".
  const std::string size = value.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  // Digits alone, at most seven of them, keep std::stoul below from throwing.
  if (!is_digits(size) || size.size() > 7) return std::nullopt;
  c.size_kb = std::stoul(size);
  if (second != std::string::npos) {
    const std::string kind = value.substr(second + 1);
    if (kind.size() != 1) return std::nullopt;
    const char k = static_cast<char>(kind[0] & ~0x20);
    if (k != 'D' && k != 'M') return std::nullopt;
    c.kind = k;
  }
  return c;
}

std::optional<WorkMemory::Pool> WorkMemory::make_pool(platform::DosFiles& dos, const PoolConfig& c) {
  Pool p;
  p.config = c;
  const unsigned long want = c.size_kb * 1024ul;
  if (names_memory(c.directory)) {
    p.in_ram = true;
    p.bytes = want;
    return p;
  }
  // Kind M still gets a swap file here; the flag just makes figures count it as RAM.
  p.in_ram = c.kind == 'M';
  const std::string dir = dos.qualify(c.directory);
  if (dir.empty() || !dos.is_directory(dir)) return std::nullopt;
  for (int attempt = 0; attempt < name_attempts && p.fd < 0; ++attempt) {
    char name[16];
    std::snprintf(name, sizeof name, "VM%u", static_cast<unsigned>(numbers_() % 100000u));
    p.swap_name = (dir.back() == '/' ? dir : dir + "/") + name;
    // O_EXCL makes open fail on an existing name, so a file already there is not taken over. That
    // failure alone leads to another number; other errors give the pool up.
    p.fd = ::open(p.swap_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (p.fd < 0 && errno != EEXIST) return std::nullopt;
  }
  if (p.fd < 0) return std::nullopt;
  // Gone from the directory at once: the file lives only as long as its
  // descriptor, whatever ends the program.
  ::unlink(p.swap_name.c_str());
  p.bytes = reserve(p.fd, want);
  // Also reached for a configured size of 0, so such a disk pool is dropped.
  if (p.bytes == 0) {
    ::close(p.fd);
    return std::nullopt;
  }
  return p;
}

void WorkMemory::create(platform::DosFiles& dos, const Environment& env, std::uint32_t seed) {
  // Closes the descriptors of an earlier call, which would otherwise stay beside the new pools.
  release();
  numbers_.seed(seed == 0 ? 1 : seed);
  for (int i = 0; i < pool_count; ++i) {
    const auto value = env.get("VRDVM" + std::to_string(i));
    if (!value) continue;
    const auto config = parse_pool(*value);
    if (!config) continue;
    // Skipped settings leave no gap, so a position in pools_ need not match the number in the
    // variable's name.
    if (auto p = make_pool(dos, *config)) pools_.push_back(std::move(*p));
  }
}

void WorkMemory::release() {
  for (auto& p : pools_)
    if (p.fd >= 0) ::close(p.fd);
  pools_.clear();
}

PoolFigures WorkMemory::figures() const {
  PoolFigures f;
  for (const auto& p : pools_) {
    // Disk pools of 100 KB and 50 KB give a largest of 102400 and a total of 153600 bytes.
    auto& largest = p.in_ram ? f.ram_largest : f.disk_largest;
    auto& total = p.in_ram ? f.ram_total : f.disk_total;
    largest = std::max(largest, p.bytes);
    total += p.bytes;
  }
  return f;
}

}  // namespace kt::startup
