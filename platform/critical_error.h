// Failures of the file services that a person can put right (a disk that is
// write-protected, a device or medium gone, an I/O error): the services ask
// the critical-error handler what to do, as DOS asked its interrupt 24h
// handler, before they report the failure.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kt::platform {

// The DOS critical-error types the platform reports.
namespace critical_type {
inline constexpr int write_protected = 0;
inline constexpr int not_ready = 2;
inline constexpr int general_failure = 12;
}  // namespace critical_type

struct CriticalError {
  int type = critical_type::general_failure;
  int drive = 2;         // 0 is A; every disk of this platform is drive C
  bool disk = true;      // a disk error (not a character device)
  bool write = false;    // the request was a write
  int err_no = 0;        // what the system said
  std::string path;      // the file the request was for
};

enum class CriticalAnswer { ignore, retry, abort, fail };

// Retry repeats the request; the other answers let the failure stand (abort
// is the handler's to carry out: it does not return).
using CriticalErrorHandler = std::function<CriticalAnswer(const CriticalError&)>;

// The critical-error type of an errno, or nothing for a failure that no
// person at the machine can mend: EROFS write-protected; ENXIO, ENODEV and
// ENOMEDIUM not ready; EIO general failure.
std::optional<int> critical_type_of(int err_no);

}  // namespace kt::platform
