// An advisory lock on a directory itself (flock on the directory's own file
// descriptor): it leaves no file behind, and the kernel drops it when the
// process ends, however it ends.
#pragma once

#include <string>

namespace kt::platform {

class DirectoryLock {
 public:
  enum class Mode { shared, exclusive };
  enum class Result {
    held,         // the lock is this process's until release or exit
    busy,         // another process holds it in a conflicting mode
    busy_shared,  // asked exclusive: other processes hold it shared, none exclusive
    unsupported,  // the file system offers no such locks: nothing is held
    failed,       // the directory cannot be opened (error() says why)
  };

  DirectoryLock() = default;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock() { release(); }

  // Takes the lock without waiting. A lock already held is released first.
  Result acquire(const std::string& directory, Mode mode);
  // The same, trying again every 100 ms for up to `wait_ms` while it is busy.
  Result acquire_waiting(const std::string& directory, Mode mode, long wait_ms);
  void release();
  bool held() const { return fd_ >= 0; }
  // The errno of the last acquire that did not give `held` (0 for busy).
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace kt::platform
