// The work-memory pools VRDVM0 to VRDVM4: each "directory,size[,kind]" with
// the size in kilobytes. A pool on disk gets a swap file VM<number> in its
// directory, unlinked as soon as it is open so that no end of the program can
// leave it behind, and reserved to its size (10 KB less at a time while the
// disk is too small). The directory MEMORY makes a pool in RAM instead. A
// pool that cannot be made is left unused.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "runtime/startup/environment.h"

namespace kt::startup {

inline constexpr int pool_count = 5;

struct PoolConfig {
  std::string directory;
  unsigned long size_kb = 0;
  char kind = 'D';  // D disk, M memory-backed
};

// Parses one VRDVMn value; nothing when it is not of the form.
std::optional<PoolConfig> parse_pool(const std::string& value);

struct PoolFigures {
  unsigned long ram_largest = 0, ram_total = 0;
  unsigned long disk_largest = 0, disk_total = 0;
};

class WorkMemory {
 public:
  WorkMemory() = default;
  WorkMemory(const WorkMemory&) = delete;
  WorkMemory& operator=(const WorkMemory&) = delete;
  ~WorkMemory() { release(); }

  // Makes the pools that VRDVM0 to VRDVM4 configure; `seed` starts the
  // swap-file numbers.
  void create(platform::DosFiles& dos, const Environment& env, std::uint32_t seed);
  // Closes the swap files (their names are gone already).
  void release();

  struct Pool {
    PoolConfig config;
    bool in_ram = false;
    unsigned long bytes = 0;  // reserved (all of it free: nothing is kept in the pools)
    int fd = -1;
    std::string swap_name;    // the name it had while it was being made
  };
  const std::vector<Pool>& pools() const { return pools_; }
  // Free bytes of the pools in RAM and on disk, for the dump report.
  PoolFigures figures() const;

 private:
  std::optional<Pool> make_pool(platform::DosFiles& dos, const PoolConfig& c);
  std::vector<Pool> pools_;
  std::minstd_rand numbers_;
};

}  // namespace kt::startup
