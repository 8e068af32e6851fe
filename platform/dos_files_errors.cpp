// DOS error numbers for the errno values the file services meet.
#include <cerrno>

#include "platform/critical_error.h"
#include "platform/dos_files.h"

namespace kt::platform {
namespace {

struct ErrnoMapping {
  int err;
  std::uint16_t dos;
};

// Anything not listed is reported as 5 "ACCESS DENIED": the request was
// refused, and DOS has no closer word for it. Invalid arguments (a negative
// seek, an unsupported operation) are 1 "INVALID FUNCTION NUMBER"; a disk
// that is full or fails is 5, as DOS reports a short write.
constexpr ErrnoMapping kErrnoToDos[] = {
    {ENOENT, dos_error::file_not_found},
    {ENOTDIR, dos_error::path_not_found},
    {ENAMETOOLONG, dos_error::path_not_found},
    {ELOOP, dos_error::path_not_found},
    {EMFILE, dos_error::too_many_open_files},
    {ENFILE, dos_error::too_many_open_files},
    {EACCES, dos_error::access_denied},
    {EPERM, dos_error::access_denied},
    {EROFS, dos_error::access_denied},
    {EEXIST, dos_error::access_denied},
    {EISDIR, dos_error::access_denied},
    {ENOTEMPTY, dos_error::access_denied},
    {EBUSY, dos_error::access_denied},
    {ETXTBSY, dos_error::access_denied},
    {ENOSPC, dos_error::access_denied},
    {EDQUOT, dos_error::access_denied},
    {EFBIG, dos_error::access_denied},
    {EIO, dos_error::access_denied},
    {EBADF, dos_error::invalid_handle},
    {ENOMEM, dos_error::insufficient_memory},
    {EXDEV, dos_error::not_same_device},
    {EINVAL, dos_error::invalid_function},
    {ENOSYS, dos_error::invalid_function},
    {EOPNOTSUPP, dos_error::invalid_function},
    {ESPIPE, dos_error::invalid_function},
    {EOVERFLOW, dos_error::invalid_function},
};

}  // namespace

std::uint16_t dos_error_from_errno(int err) {
  if (err == 0) return dos_error::none;
  for (const ErrnoMapping& m : kErrnoToDos) {
    if (m.err == err) return m.dos;
  }
  return dos_error::access_denied;
}

std::optional<int> critical_type_of(int err) {
  switch (err) {
    case EROFS: return critical_type::write_protected;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM: return critical_type::not_ready;
    case EIO: return critical_type::general_failure;
    default: return std::nullopt;
  }
}

}  // namespace kt::platform
