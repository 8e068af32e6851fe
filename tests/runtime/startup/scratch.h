// A scratch directory made the current directory while it lives (start-up
// looks for OPTIONS.CTL and takes --dir from there).
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace kt::startup::testing {

// The current directory belongs to the whole process, so objects of this class must be nested,
// with the last one made destroyed first.
class Scratch {
 public:
  Scratch() : old_(std::filesystem::current_path()) { std::filesystem::current_path(dir_.path()); }
  ~Scratch() {
    // The error code form does not throw for a failed change, which matters in a destructor. This
    // runs before the members are destroyed, so the process has left the directory by then.
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& path() const { return dir_.path(); }
  // Gives the full path without creating anything.
  std::string operator/(const std::string& name) const { return dir_.path(name); }
  std::string mkdir(const std::string& name) const {
    std::filesystem::create_directories(dir_.path(name));
    return dir_.path(name);
  }

 private:
  kt::testing::ScratchDir dir_{"kt_startup_"};
  std::filesystem::path old_;
};

// Replaces an existing file. An empty vector leaves a file of no bytes.
inline void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kt::startup::testing
