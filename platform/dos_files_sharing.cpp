/*
 * Enforces DOS sharing modes across processes by locking and testing four bytes per file.
 * share_flags turns an open's access and sharing mode into the bytes it needs; admit takes those
 * bytes, tests the opposing ones and counts the open. release must get the same flags to undo that
 * count, and drop_if_unused forgets the file once its list of opens is empty. The opens of one
 * inode share a SharedInode with its lock descriptor and holder counts, and once locking proves
 * unsupported there, admit lets opens through untested.
 */
#include "platform/dos_files_sharing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos_files.h"

namespace kt::platform::detail {
namespace {

// The byte each of ours must not meet in another process's open.
constexpr std::array<ShareByte, kShareBytes> kConflictsWith = {
    denies_read,   // has_read
    denies_write,  // has_write
    has_read,      // denies_read
    has_write,     // denies_write
};

// Whether another open file description holds a lock in the range.
LockResult test_range(int fd, off_t start, off_t length) {
  // The struct is zeroed because the OFD commands demand an l_pid of 0. The question is put for a
  // write lock, which clashes with read locks too; nothing is taken, and the kernel answers
  // F_UNLCK when the range is free.
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) {
    return (errno == EINVAL || errno == ENOLCK) ? LockResult::unsupported : LockResult::failed;
  }
  return fl.l_type == F_UNLCK ? LockResult::done : LockResult::conflict;
}

// A descriptor of its own for the process's sharing bytes: the file opened
// again for reading (shared locks need read access), else a duplicate.
int open_lock_fd(int probe_fd) {
  std::string self = "/proc/self/fd/" + std::to_string(probe_fd);
  int fd;
  do {
    // Opening through /proc gives a new open file description, whose locks are separate from the
    // caller's; a duplicate would share them.
    fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) return fd;
  int fl = ::fcntl(probe_fd, F_GETFL);
  // A write-only descriptor cannot carry read locks, so it gives -1, and admit then tests without
  // holding bytes.
  if (fl >= 0 && (fl & O_ACCMODE) != O_WRONLY) return ::fcntl(probe_fd, F_DUPFD_CLOEXEC, 0);
  return -1;
}

}  // namespace

LockResult set_ofd_lock(int fd, short type, off_t start, off_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return LockResult::done;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return LockResult::conflict;
    if (errno == EINVAL || errno == ENOLCK) return LockResult::unsupported;
    return LockResult::failed;
  }
}

ShareFlags share_flags(std::uint8_t access, std::uint8_t sharing) {
  ShareFlags f;
  std::uint8_t a = access & mode::access_mask;
  std::uint8_t s = sharing & mode::sharing_mask;
  f.held[has_read] = a == mode::read || a == mode::read_write;
  f.held[has_write] = a == mode::write || a == mode::read_write;
  f.held[denies_read] = s == mode::deny_all || s == mode::deny_read;
  f.held[denies_write] = s == mode::deny_all || s == mode::deny_write;
  return f;
}

SharedInode* ShareTable::find(dev_t dev, ino_t ino) {
  auto it = inodes_.find({dev, ino});
  return it == inodes_.end() ? nullptr : it->second.get();
}

SharedInode& ShareTable::get(dev_t dev, ino_t ino) {
  auto& slot = inodes_[{dev, ino}];
  if (!slot) {
    slot = std::make_unique<SharedInode>();
    slot->dev = dev;
    slot->ino = ino;
  }
  return *slot;
}

void ShareTable::drop_if_unused(SharedInode& inode) {
  if (!inode.files.empty()) return;
  // This destroys the SharedInode, so the caller's reference must not be used afterwards.
  inodes_.erase({inode.dev, inode.ino});
}

bool ShareTable::admit(SharedInode& inode, int probe_fd, const ShareFlags& flags) {
  if (!inode.sharing) return true;
  if (!inode.lock_fd) inode.lock_fd.reset(open_lock_fd(probe_fd));
  int fd = inode.lock_fd ? inode.lock_fd.get() : probe_fd;
  bool hold = static_cast<bool>(inode.lock_fd);

  std::array<bool, kShareBytes> taken{};
  auto give_back = [&] {
    for (int b = 0; b < kShareBytes; ++b) {
      if (taken[b]) set_ofd_lock(fd, F_UNLCK, kShareBase + b, 1);
    }
  };
  for (int b = 0; hold && b < kShareBytes; ++b) {
    // A byte that an earlier open holds is not locked again or marked as taken. The kernel keeps
    // no count of such locks, so give_back would otherwise unlock it for that earlier open too.
    if (!flags.held[b] || inode.holders[b] > 0) continue;
    LockResult r = set_ofd_lock(fd, F_RDLCK, kShareBase + b, 1);
    if (r == LockResult::done) {
      taken[b] = true;
    } else if (r == LockResult::unsupported) {
      give_back();
      inode.sharing = false;
      return true;
    } else if (r == LockResult::conflict) {
      give_back();
      return false;
    }
  }
  for (int b = 0; b < kShareBytes; ++b) {
    if (!flags.held[b]) continue;
    // Testing through the descriptor that holds our bytes leaves our own locks out. An open with
    // read_write and deny_write takes bytes 0, 1 and 3 and tests 2, 3 and 1.
    LockResult r = test_range(fd, kShareBase + kConflictsWith[b], 1);
    if (r == LockResult::conflict) {
      give_back();
      return false;
    }
    if (r == LockResult::unsupported) {
      give_back();
      inode.sharing = false;
      return true;
    }
  }
  if (hold) {
    for (int b = 0; b < kShareBytes; ++b) {
      if (flags.held[b]) ++inode.holders[b];
    }
  }
  return true;
}

void ShareTable::release(SharedInode& inode, const ShareFlags& flags) {
  if (!inode.sharing || !inode.lock_fd) return;
  for (int b = 0; b < kShareBytes; ++b) {
    if (!flags.held[b] || inode.holders[b] == 0) continue;
    // The lock goes only with the last open that needs the byte.
    if (--inode.holders[b] == 0) set_ofd_lock(inode.lock_fd.get(), F_UNLCK, kShareBase + b, 1);
  }
}

bool ShareTable::open_elsewhere(const SharedInode* own, int probe_fd) const {
  if (own != nullptr && !own->sharing) return false;
  int fd = (own != nullptr && own->lock_fd) ? own->lock_fd.get() : probe_fd;
  if (fd < 0) return false;
  // One test spans all four bytes, since a lock on any of them shows an open in another process.
  return test_range(fd, kShareBase, kShareBytes) == LockResult::conflict;
}

}  // namespace kt::platform::detail
