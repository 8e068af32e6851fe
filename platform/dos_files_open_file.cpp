/*
 * Reads, writes, seeks, truncates and flushes one open file through positional system calls, so
 * the position is kept in pos_ and not by the kernel. Small sequential reads come from a
 * read-ahead buffer, and stores inside the first page can go through a shared mapping. All opens
 * of one file are listed in its SharedInode; write, store and truncate_here walk that list so that
 * no open keeps stale buffered bytes or a stale length. Changes also set written_, which decides
 * whether close_flushed has to sync. The free functions at the end wrap single system calls,
 * several of them retrying on EINTR.
 */
#include "platform/dos_files_open_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/dos_files.h"

namespace kt::platform::detail {

// The inode must outlive this object, since the destructor goes back to its list to take the entry
// out.
OpenFile::OpenFile(UniqueFd fd, std::uint8_t access, ShareFlags share, SharedInode& inode,
                   bool read_ahead)
    : fd_(std::move(fd)), access_(access), share_(share), inode_(&inode), read_ahead_(read_ahead) {
  inode_->files.push_back(this);
}

OpenFile::~OpenFile() {
  // Closing a descriptor does not remove a mapping made from it, so the page has to be given up
  // separately.
  unmap();
  auto& files = inode_->files;
  files.erase(std::remove(files.begin(), files.end(), this), files.end());
}

bool OpenFile::can_read() const { return access_ == mode::read || access_ == mode::read_write; }
bool OpenFile::can_write() const { return access_ == mode::write || access_ == mode::read_write; }

// pread may deliver less than asked, hence the loop; a count below n means the end of the file was
// reached.
long OpenFile::read_direct(std::uint8_t* out, std::size_t n, int& err) {
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd_.get(), out + got, n - got, static_cast<off_t>(pos_));
    if (r < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
    pos_ += r;
  }
  return static_cast<long>(got);
}

// Reads from pos_ on without moving it; take_buffered advances it afterwards. A failure empties
// the buffer, so a partly filled one is never served.
bool OpenFile::fill_buffer(int& err) {
  if (buf_.empty()) buf_.resize(kReadAheadBytes);
  buf_start_ = pos_;
  buf_len_ = 0;
  while (buf_len_ < buf_.size()) {
    ssize_t r = ::pread(fd_.get(), buf_.data() + buf_len_, buf_.size() - buf_len_,
                        static_cast<off_t>(buf_start_) + static_cast<off_t>(buf_len_));
    if (r < 0) {
      if (errno == EINTR) continue;
      err = errno;
      buf_len_ = 0;
      return false;
    }
    if (r == 0) break;
    buf_len_ += static_cast<std::size_t>(r);
  }
  return true;
}

long OpenFile::read(void* out_void, std::size_t n, int& err) {
  // A read of nothing reads nothing; its buffer may be null.
  if (n == 0) return 0;
  auto* out = static_cast<std::uint8_t*>(out_void);
  if (!read_ahead_ || n >= kReadAheadBytes) return read_direct(out, n, err);
  // With bytes 0 to 65535 buffered and pos_ at 65000, a read of 1000 takes 536 bytes here, refills
  // at 65536 and takes the remaining 464.
  std::size_t got = take_buffered(out, n);
  if (got < n) {
    long more;
    // Both values start at 0, so a first read at the start of the file counts as reading on and
    // fills the buffer.
    if (got > 0 || pos_ == last_end_) {
      // Reading on from where the last read or write ended: one refill at
      // the position holds the rest, as n is below the buffer's size.
      if (!fill_buffer(err)) return -1;
      more = static_cast<long>(take_buffered(out + got, n - got));
    } else {
      // A jump elsewhere (a key node, one record): read just what is asked.
      more = read_direct(out + got, n - got, err);
      if (more < 0) return -1;
    }
    got += static_cast<std::size_t>(more);
  }
  last_end_ = pos_;
  return static_cast<long>(got);
}

std::size_t OpenFile::take_buffered(std::uint8_t* out, std::size_t n) {
  std::int64_t end = buf_start_ + static_cast<std::int64_t>(buf_len_);
  // An empty buffer ends where it starts, so it is turned away here as well.
  if (pos_ < buf_start_ || pos_ >= end) return 0;
  auto from = static_cast<std::size_t>(pos_ - buf_start_);
  std::size_t k = std::min(n, buf_len_ - from);
  if (k == 0) return 0;
  std::memcpy(out, buf_.data() + from, k);
  pos_ += static_cast<std::int64_t>(k);
  return k;
}

bool OpenFile::write(const void* data_void, std::size_t n, int& err) {
  const auto* data = static_cast<const std::uint8_t*>(data_void);
  std::int64_t at = pos_;
  std::size_t done = 0;
  bool ok = true;
  err = 0;
  while (done < n) {
    ssize_t r = ::pwrite(fd_.get(), data + done, n - done, static_cast<off_t>(pos_));
    if (r < 0) {
      if (errno == EINTR) continue;
      err = errno;
      ok = false;
      break;
    }
    if (r == 0) {  // nothing more fits
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(r);
    pos_ += r;
  }
  // Bytes written before a failure are in the file all the same, so they count too. The patch
  // starts from `at`, because pos_ has moved on by now.
  if (done > 0) {
    written_ = true;
    patch_buffers(at, data, done);
  }
  last_end_ = pos_;
  return ok;
}

bool OpenFile::store(std::int64_t at, const void* data, std::size_t n, int& err) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // The sign is tested first, as a negative offset would turn into a huge number in the cast.
  const bool in_page = at >= 0 && static_cast<std::size_t>(at) + n <= page;
  if (in_page && page_ == nullptr && !page_refused_ && can_read() && can_write()) {
    struct stat st {};
    void* p = MAP_FAILED;
    // An empty file has no bytes a store could land on, so it is treated like a failed mapping,
    // and this open then keeps to write().
    if (::fstat(fd_.get(), &st) == 0 && st.st_size > 0)
      p = ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.get(), 0);
    if (p == MAP_FAILED) {
      page_refused_ = true;
    } else {
      page_ = static_cast<std::uint8_t*>(p);
      page_valid_ = std::min<std::size_t>(page, static_cast<std::size_t>(st.st_size));
    }
  }
  // Bytes put into the mapping past the end of the file would not become part of it. With 100
  // bytes valid, 4 bytes at 96 are copied here, while 4 at 98 would end at 102 and go through
  // write(), which can lengthen the file.
  if (in_page && page_ != nullptr && static_cast<std::size_t>(at) + n <= page_valid_) {
    std::memcpy(page_ + at, data, n);
    written_ = true;
    patch_buffers(at, static_cast<const std::uint8_t*>(data), n);
    return true;
  }
  const std::int64_t pos = pos_;
  pos_ = at;
  bool ok = write(data, n, err);
  pos_ = pos;
  return ok;
}

// Offset 0 with length 0 covers the file from its start to its end.
void OpenFile::start_flush() const {
  // Only a hint: where the kernel cannot, the close's flush does it all.
  ::sync_file_range(fd_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

void OpenFile::unmap() {
  if (page_ == nullptr) return;
  ::munmap(page_, static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
  page_ = nullptr;
  page_valid_ = 0;
}

bool OpenFile::truncate_here(int& err) {
  // No mapping of the file may reach past its new end.
  for (OpenFile* f : inode_->files) f->unmap();
  while (::ftruncate(fd_.get(), static_cast<off_t>(pos_)) != 0) {
    if (errno == EINTR) continue;
    err = errno;
    return false;
  }
  written_ = true;
  clip_buffers(pos_);
  return true;
}

std::int64_t OpenFile::seek(std::int64_t offset, int origin, int& err) {
  std::int64_t base = 0;
  if (origin == SEEK_CUR) {
    base = pos_;
  } else if (origin == SEEK_END) {
    if (!end_of_file(base, err)) return -1;
  }
  // Any origin other than SEEK_CUR and SEEK_END counts from 0. In a file of 100 bytes, -30 from
  // the end gives 70, and -101 fails with pos_ unchanged. A target past the end is accepted.
  std::int64_t target = base + offset;
  if (target < 0) {
    err = EINVAL;
    return -1;
  }
  pos_ = target;
  return pos_;
}

// The kept length stays right because patch_buffers raises it and clip_buffers resets it;
// forget_read_ahead sets it to -1, which makes the next call ask again.
bool OpenFile::end_of_file(std::int64_t& length, int& err) {
  if (length_ >= 0) {
    length = length_;
    return true;
  }
  struct stat st;
  if (::fstat(fd_.get(), &st) != 0) {
    err = errno;
    return false;
  }
  length = st.st_size;
  // Only this process can change the length while its open denies writing.
  if (read_ahead_) length_ = length;
  return true;
}

bool OpenFile::close_flushed(int& err) {
  unmap();
  bool ok = !written_ || fsync_retrying(fd_.get(), err);
  // EINVAL: the descriptor is of a kind that cannot be flushed (a device).
  if (!ok && err == EINVAL) ok = true;
  // The close is attempted even after a failed flush, and the flush's error is the one reported.
  if (int e = fd_.close(); e != 0 && ok) {
    err = e;
    ok = false;
  }
  return ok;
}

// Only the overlap of the change with each buffer is copied. For a buffer holding 1000 to 1999 and
// 200 bytes written at 900, lo is 1000 and hi 1100, so data from index 100 goes to the buffer's
// start. A buffer is never lengthened here; bytes past its end are read from the file when wanted.
void OpenFile::patch_buffers(std::int64_t at, const std::uint8_t* data, std::size_t n) const {
  std::int64_t end = at + static_cast<std::int64_t>(n);
  for (OpenFile* f : inode_->files) {
    if (f->length_ >= 0 && end > f->length_) f->length_ = end;
    if (f->buf_len_ == 0) continue;
    std::int64_t lo = std::max(at, f->buf_start_);
    std::int64_t hi = std::min(end, f->buf_start_ + static_cast<std::int64_t>(f->buf_len_));
    if (lo >= hi) continue;
    std::memcpy(f->buf_.data() + (lo - f->buf_start_), data + (lo - at),
                static_cast<std::size_t>(hi - lo));
  }
}

void OpenFile::clip_buffers(std::int64_t length) const {
  for (OpenFile* f : inode_->files) {
    if (f->length_ >= 0) f->length_ = length;
    std::int64_t end = f->buf_start_ + static_cast<std::int64_t>(f->buf_len_);
    if (end <= length) continue;
    // A buffer holding 1000 to 1999 keeps 500 bytes when the file is cut to 1500, and none when it
    // is cut to 800.
    f->buf_len_ = length > f->buf_start_ ? static_cast<std::size_t>(length - f->buf_start_) : 0;
  }
}

// The link case can only be met when `st` comes from lstat, since stat follows links.
std::string describe_entry(const std::string& path, const struct stat& st) {
  if (S_ISLNK(st.st_mode)) {
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0) return "a symbolic link";
    // readlink adds no terminating zero, so its count alone gives the target's length.
    target.resize(static_cast<std::size_t>(n));
    return "a symbolic link to " + target;
  }
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "not a regular file";
}

bool clear_nonblocking(int fd) {
  const int fl = ::fcntl(fd, F_GETFL);
  return fl >= 0 && ((fl & O_NONBLOCK) == 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == 0);
}

int open_retrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool fsync_retrying(int fd, int& err) {
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    err = errno;
    return false;
  }
  return true;
}

int fsync_directory(const std::string& dir) {
  UniqueFd fd(open_retrying(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return errno;
  int err = 0;
  fsync_retrying(fd.get(), err);
  // EINVAL means that this directory cannot be synced at all, which is not counted as a failure.
  return err == EINVAL ? 0 : err;
}

}  // namespace kt::platform::detail
