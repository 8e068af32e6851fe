// DOS sharing modes between processes, held as open-file-description locks.
//
// Each open holds shared (read) locks on some of four bytes far beyond any
// data, at kShareBase + ShareByte:
//   has_read      the open has read access
//   has_write     the open has write access
//   denies_read   the open denies reading to others (deny-all, deny-read)
//   denies_write  the open denies writing to others (deny-all, deny-write)
// A new open first takes its own bytes, then asks (F_OFD_GETLK for a write
// lock) whether another process holds a byte it conflicts with: write access
// against denies_write, read access against denies_read, deny-write against
// has_write, deny-read against has_read. Taking before testing means two
// processes racing for conflicting opens both see each other and both fail,
// never both succeed. Compatibility mode counts as deny-none.
//
// Within one process opens never refuse each other: the process holds its
// bytes through one extra descriptor per file (by device and inode), with a
// count of the opens needing each byte. The byte ranges the system locks
// itself (the header byte, lock()/unlock()) are plain DOS offsets, far below.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/unique_fd.h"

namespace kt::platform::detail {

inline constexpr off_t kShareBase = off_t{1} << 62;

enum ShareByte : int { has_read = 0, has_write = 1, denies_read = 2, denies_write = 3 };
inline constexpr int kShareBytes = 4;

// The bytes one open holds.
struct ShareFlags {
  std::array<bool, kShareBytes> held{};
};
ShareFlags share_flags(std::uint8_t access, std::uint8_t sharing);

class OpenFile;

enum class LockResult { done, conflict, unsupported, failed };
// F_OFD_SETLK of one range (F_RDLCK, F_WRLCK or F_UNLCK); errno is kept on
// `failed`.
LockResult set_ofd_lock(int fd, short type, off_t start, off_t length);

// A byte range locked through lock(); owner is the open file that holds it.
struct ByteRange {
  const OpenFile* owner;
  std::uint64_t start;
  std::uint64_t length;
};

// This process's state for one file, shared by all its opens.
struct SharedInode {
  dev_t dev = 0;
  ino_t ino = 0;
  UniqueFd lock_fd;     // holds this process's sharing bytes
  bool sharing = true;  // false where the file system offers no locks
  std::array<int, kShareBytes> holders{};
  std::vector<OpenFile*> files;   // every open of the file in this process
  std::vector<ByteRange> ranges;  // byte ranges this process locked
};

class ShareTable {
 public:
  ShareTable() = default;
  ShareTable(const ShareTable&) = delete;
  ShareTable& operator=(const ShareTable&) = delete;

  SharedInode* find(dev_t dev, ino_t ino);
  SharedInode& get(dev_t dev, ino_t ino);
  // Forgets the file once no open of this process uses it.
  void drop_if_unused(SharedInode& inode);

  // Takes the bytes of a new open of the file (probe_fd is its descriptor);
  // false when another process's open conflicts (a sharing violation).
  bool admit(SharedInode& inode, int probe_fd, const ShareFlags& flags);
  void release(SharedInode& inode, const ShareFlags& flags);
  // Whether another process of this system has the file open. `own` is this
  // process's state for the file, if it has one.
  bool open_elsewhere(const SharedInode* own, int probe_fd) const;

 private:
  std::map<std::pair<dev_t, ino_t>, std::unique_ptr<SharedInode>> inodes_;
};

}  // namespace kt::platform::detail
