// Faults injected into the DOS file services on demand (tests, and runs that
// check what every failure does): the n-th call of a service, or every call
// while a flag is set, fails as if the system call had failed with an errno.
// The services of several threads may count their calls in one: the n-th
// call is then the n-th of all of them, in the order they come.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kt::platform {

// `directory` is the check whether files can be made in a directory, which
// on DOS is the first create or rename there, and which a read-only file
// system fails.
enum class FileService { open, create, close, read, write, seek, remove, rename, attributes, directory, count };

// The name of a service in a fault text and in the counts of calls.
std::string_view service_name(FileService s);

// In place of an errno: a read or write that transfers only half of what it
// was asked (a read then returns fewer bytes without an error; a write fails
// as a short write does, after writing that half).
inline constexpr int short_transfer = -1;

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
  // Every call of the service fails with err while the file `flag` exists
  // (another process can put the fault right by removing it).
  void fail_while_file(FileService s, std::string flag, int err) {
    at(s).flag = std::move(flag);
    at(s).flag_error = err;
  }
  void clear() {
    std::lock_guard hold(lock_.m);
    faults_ = {};
  }
  long calls(FileService s) const {
    std::lock_guard hold(lock_.m);
    return faults_[index(s)].calls;
  }

  // The calls that were made to fail, in order: the service, which of its
  // calls it was, and the file it was for (its full path, "" when the
  // service never got as far as one).
  struct Injected {
    FileService service;
    long call;
    std::string path;
  };
  // Once no service is counting any more.
  const std::vector<Injected>& injected() const { return injected_; }
  // The call that next() last made fail on this thread.
  void note_injected(FileService s, std::string path) {
    std::lock_guard hold(lock_.m);
    injected_.push_back({s, failed_call(), std::move(path)});
  }

  // Called by the service at its start: counts the call and says the errno it
  // is to fail with, or 0.
  int next(FileService s) {
    std::lock_guard hold(lock_.m);
    auto& f = at(s);
    ++f.calls;
    failed_call() = f.calls;
    if (f.nth != 0 && f.calls == f.nth) {
      f.nth = 0;
      return f.nth_error;
    }
    if (f.while_error != 0) return f.while_error;
    if (!f.flag.empty() && flag_set(f.flag)) return f.flag_error;
    return 0;
  }

  // Faults from a text: items separated by ";", each SERVICE:N:ERRNO (the
  // n-th call fails) or SERVICE:while=PATH:ERRNO (every call while the file
  // PATH exists); services by name (open, create, close, read, write, seek,
  // remove, rename, attributes), errnos by name (EROFS, EIO, ENOSPC, ...),
  // or SHORT (read and write only) for a short transfer.
  // Nothing for a text that is not of this form.
  static std::optional<FileFaults> from_spec(const std::string& spec);

 private:
  struct Fault {
    long calls = 0;
    long nth = 0;
    int nth_error = 0;
    int while_error = 0;
    std::string flag;
    int flag_error = 0;
  };
  static bool flag_set(const std::string& path);
  // The number of this thread's last counted call.
  static long& failed_call() {
    thread_local long n = 0;
    return n;
  }
  // A lock of its own for each copy.
  struct Lock {
    Lock() = default;
    Lock(const Lock&) {}
    Lock& operator=(const Lock&) { return *this; }
    mutable std::mutex m;
  };
  Lock lock_;
  static std::size_t index(FileService s) { return static_cast<std::size_t>(s); }
  Fault& at(FileService s) { return faults_[index(s)]; }
  std::array<Fault, static_cast<std::size_t>(FileService::count)> faults_{};
  std::vector<Injected> injected_;
};

}  // namespace kt::platform
