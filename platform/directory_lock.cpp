#include "platform/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace kt::platform {

DirectoryLock::Result DirectoryLock::acquire(const std::string& directory, Mode mode) {
  release();
  error_ = 0;
  int fd;
  do fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error_ = errno;
    return Result::failed;
  }
  const int how = (mode == Mode::exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  int r;
  do r = ::flock(fd, how);
  while (r != 0 && errno == EINTR);
  if (r == 0) {
    fd_ = fd;
    return Result::held;
  }
  const int err = errno;
  if (err == EWOULDBLOCK) {
    // Who holds it: a shared lock taken at once means readers only. It is
    // dropped again with the descriptor.
    bool shared_only = false;
    if (mode == Mode::exclusive) {
      do r = ::flock(fd, LOCK_SH | LOCK_NB);
      while (r != 0 && errno == EINTR);
      shared_only = r == 0;
    }
    ::close(fd);
    return shared_only ? Result::busy_shared : Result::busy;
  }
  ::close(fd);
  error_ = err;
  // Network and user-space file systems may refuse locks on a directory.
  if (err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS || err == EINVAL || err == EBADF) return Result::unsupported;
  return Result::failed;
}

DirectoryLock::Result DirectoryLock::acquire_waiting(const std::string& directory, Mode mode, long wait_ms) {
  using clock = std::chrono::steady_clock;
  const auto until = clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    const Result r = acquire(directory, mode);
    if ((r != Result::busy && r != Result::busy_shared) || clock::now() >= until) return r;
    std::this_thread::sleep_for(std::min<clock::duration>(std::chrono::milliseconds(100), until - clock::now()));
  }
}

void DirectoryLock::release() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor drops the lock
  fd_ = -1;
}

}  // namespace kt::platform
