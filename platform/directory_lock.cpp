/*
 * Opens the directory and puts a non-blocking flock on the descriptor, which is kept for as long
 * as the lock is held. Closing the descriptor is what releases it.
 */
#include "platform/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace kt::platform {

DirectoryLock::Result DirectoryLock::acquire(const std::string& directory, Mode mode) {
  // The old lock goes even when the new attempt then fails.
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
  // Saved first, because close may overwrite errno.
  const int err = errno;
  ::close(fd);
  if (err == EWOULDBLOCK) return Result::busy;
  error_ = err;
  // Network and user-space file systems may refuse locks on a directory.
  if (err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS || err == EINVAL || err == EBADF) return Result::unsupported;
  return Result::failed;
}

void DirectoryLock::release() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor drops the lock
  fd_ = -1;
}

}  // namespace kt::platform
