// Helpers for the DOS file service tests: a fresh directory per test, small
// files made byte by byte, and other processes that hold or probe a file.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_files.h"
#include "tests/support/scratch_dir.h"

namespace kt::platform::testing {

class TempDir : public kt::testing::ScratchDir {
 public:
  TempDir() : ScratchDir("kt_dosfiles_") {}
  std::string operator/(const std::string& name) const { return path(name); }
};

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

inline std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// What a service call in another process gave.
struct Outcome {
  int result = 0;
  std::uint16_t error = 0;
  std::uint16_t extended = 0;
};

// Runs `work` in a forked child with its own DosFiles, after changing to
// `dir` when one is given, and returns what it reported.
inline Outcome in_child(const std::function<Outcome(DosFiles&)>& work, const std::string& dir = {}) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(2);
    Outcome o;
    {
      DosFiles files;
      o = work(files);
    }
    ssize_t w = ::write(fds[1], &o, sizeof o);
    ::_exit(w == static_cast<ssize_t>(sizeof o) ? 0 : 1);
  }
  ::close(fds[1]);
  Outcome o{};
  ssize_t r = ::read(fds[0], &o, sizeof o);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(r, static_cast<ssize_t>(sizeof o)) << "the child reported nothing";
  return o;
}

// Another process that opens a file (and optionally locks a range of it)
// and holds it until destroyed.
class Holder {
 public:
  Holder(const std::string& path, std::uint8_t mode, std::uint32_t lock_offset = 0,
         std::uint32_t lock_length = 0) {
    int report[2], release[2];
    if (::pipe(report) != 0 || ::pipe(release) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(report[0]);
      ::close(release[1]);
      DosFiles files;
      Outcome o;
      o.result = files.open(path, mode);
      o.error = files.last_error();
      o.extended = files.extended_error();
      if (o.result >= 0 && lock_length > 0) {
        int l = files.lock(o.result, lock_offset, lock_length);
        if (l != 1) o = {l, files.last_error(), files.extended_error()};
      }
      if (::write(report[1], &o, sizeof o) != static_cast<ssize_t>(sizeof o)) ::_exit(1);
      char c;
      while (::read(release[0], &c, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(report[1]);
    ::close(release[0]);
    release_fd_ = release[1];
    if (::read(report[0], &opened_, sizeof opened_) != static_cast<ssize_t>(sizeof opened_)) {
      opened_.result = -2;
    }
    ::close(report[0]);
  }
  ~Holder() { stop(); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  // What the holder's open gave.
  const Outcome& opened() const { return opened_; }
  // Ends the holding process (and so its open).
  void stop() {
    if (pid_ <= 0) return;
    ::close(release_fd_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_fd_ = -1;
  Outcome opened_;
};

}  // namespace kt::platform::testing
