/*
 * Checks the file type on the descriptor already open, so the entry tested is the one read; reads
 * go by offset and leave the file position alone.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace kt::platform {

UniqueFd open_regular_for_reading(const std::string& path) {
  UniqueFd fd;
  do {
    // O_NONBLOCK lets a FIFO without a writer open at once, to be turned down below.
    fd.reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  } while (!fd && errno == EINTR);
  if (!fd) return fd;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return {};
  if (!S_ISREG(st.st_mode)) {
    fd.reset();
    errno = EINVAL;
  }
  return fd;
}

bool read_fully_at(int fd, std::uint64_t offset, void* into, std::size_t n) {
  auto* p = static_cast<unsigned char*>(into);
  for (std::size_t done = 0; done < n;) {
    const ssize_t k = ::pread(fd, p + done, n - done, static_cast<off_t>(offset + done));
    if (k < 0 && errno == EINTR) continue;
    // Zero is end of file: 10 bytes wanted at offset 4 of a 10-byte file give 6, then 0, so false
    // with `into` partly filled.
    if (k <= 0) return false;
    done += static_cast<std::size_t>(k);
  }
  return true;
}

}  // namespace kt::platform
