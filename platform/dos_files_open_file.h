// One open file of the DOS services: its descriptor, access, position and
// read-ahead buffer. Duplicated handles share one OpenFile (and so the
// position), as DOS handles made by duplicate share one file entry.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos_files_sharing.h"
#include "platform/unique_fd.h"

namespace kt::platform::detail {

// Reads smaller than this that go on from where the last one ended are
// served from a buffer of this size; others go to the file as asked.
inline constexpr std::size_t kReadAheadBytes = 64 * 1024;

class OpenFile {
 public:
  OpenFile(UniqueFd fd, std::uint8_t access, ShareFlags share, SharedInode& inode, bool read_ahead);
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  int fd() const { return fd_.get(); }
  SharedInode& inode() const { return *inode_; }
  const ShareFlags& share() const { return share_; }
  bool can_read() const;
  bool can_write() const;
  bool written() const { return written_; }
  void mark_written() { written_ = true; }
  // What was written is not to be flushed at the close: the file is deleted.
  void forget_written() { written_ = false; }
  // Starts writing the file's changed pages to disk, without waiting.
  void start_flush() const;
  // The path it was opened under (for the critical-error handler).
  const std::string& path() const { return path_; }
  void set_path(std::string p) { path_ = std::move(p); }

  // Drops what was read ahead and the length known from it.
  void forget_read_ahead() {
    buf_len_ = 0;
    length_ = -1;
  }
  // Each returns false (or -1) with errno-style `err` set on failure.
  long read(void* out, std::size_t n, int& err);
  // All n bytes at the position; `err` is 0 for a short write (no space).
  bool write(const void* data, std::size_t n, int& err);
  // n bytes at `at`, the position left as it is. Bytes within the file's
  // first page and within the file are stored into a shared mapping of that
  // page, made at the first store: in the page cache at once, as a write is,
  // without a system call. Others are written as write() writes them.
  bool store(std::int64_t at, const void* data, std::size_t n, int& err);
  // Sets the file's length to the position.
  bool truncate_here(int& err);
  std::int64_t seek(std::int64_t offset, int origin, int& err);
  // Flushes the file to disk and closes the descriptor.
  bool close_flushed(int& err);
  // Whether n bytes at `at` lie in the mapping of the first page (a store
  // there goes into the mapping).
  bool mapped(std::int64_t at, std::size_t n) const {
    return page_ != nullptr && at >= 0 && static_cast<std::size_t>(at) + n <= page_valid_;
  }
  // Gives up the mapping of the first page, if there is one.
  void unmap();

 private:
  long read_direct(std::uint8_t* out, std::size_t n, int& err);
  bool fill_buffer(int& err);
  std::size_t take_buffered(std::uint8_t* out, std::size_t n);
  // Keeps every read-ahead buffer of the file coherent with a change.
  void patch_buffers(std::int64_t at, const std::uint8_t* data, std::size_t n) const;
  void clip_buffers(std::int64_t length) const;
  // The file's length for a seek from its end: asked of the kernel once,
  // then kept by this process's writes while no other program can write.
  bool end_of_file(std::int64_t& length, int& err);

  UniqueFd fd_;
  std::uint8_t access_;
  ShareFlags share_;
  SharedInode* inode_;
  bool read_ahead_;
  bool written_ = false;
  std::int64_t pos_ = 0;
  std::int64_t last_end_ = 0;  // where the last read or write ended
  std::vector<std::uint8_t> buf_;
  std::int64_t buf_start_ = 0;
  std::size_t buf_len_ = 0;
  std::int64_t length_ = -1;  // known length (read-ahead files only), or -1
  std::uint8_t* page_ = nullptr;  // the shared mapping of the first page
  std::size_t page_valid_ = 0;    // its bytes that lie within the file
  bool page_refused_ = false;     // the mapping could not be made: writes only
  std::string path_;
};

// What the entry `st` (at `path`) is when it is no regular file, in words:
// "a symbolic link to TARGET", "a directory", "a FIFO", "a device", ...
std::string describe_entry(const std::string& path, const struct stat& st);
// Makes reads and writes of a descriptor opened non-blocking wait again.
bool clear_nonblocking(int fd);

// System calls repeated when a signal interrupts them.
int open_retrying(const char* path, int flags, mode_t mode = 0);
bool fsync_retrying(int fd, int& err);
// Flushes a directory's entries to disk; 0 or errno.
int fsync_directory(const std::string& dir);

}  // namespace kt::platform::detail
