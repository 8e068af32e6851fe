// Faults injected into the DOS file services on demand (tests, and runs that
// check what every failure does): the n-th call of a service, or every call
// while a flag is set, fails as if the system call had failed with an errno.
#pragma once

#include <array>
#include <cstddef>

namespace kt::platform {

enum class FileService { open, create, close, read, write, seek, remove, rename, attributes, count };

class FileFaults {
 public:
  // The n-th call (counting from 1, from now on) of the service fails with err.
  void fail_call(FileService s, long n, int err) {
    auto& f = at(s);
    f.nth = f.calls + n;
    f.nth_error = err;
  }
  // Every call of the service fails with err until cleared (0 clears).
  void fail_while(FileService s, int err) { at(s).while_error = err; }
  void clear() { faults_ = {}; }
  long calls(FileService s) const { return faults_[index(s)].calls; }

  // Called by the service at its start: counts the call and says the errno it
  // is to fail with, or 0.
  int next(FileService s) {
    auto& f = at(s);
    ++f.calls;
    if (f.nth != 0 && f.calls == f.nth) {
      f.nth = 0;
      return f.nth_error;
    }
    return f.while_error;
  }

 private:
  struct Fault {
    long calls = 0;
    long nth = 0;
    int nth_error = 0;
    int while_error = 0;
  };
  static std::size_t index(FileService s) { return static_cast<std::size_t>(s); }
  Fault& at(FileService s) { return faults_[index(s)]; }
  std::array<Fault, static_cast<std::size_t>(FileService::count)> faults_{};
};

}  // namespace kt::platform
