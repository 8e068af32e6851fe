// One run at a time per installation: a conversion holds an exclusive lock
// on the installation's directory from its start to its exit; a look that
// changes nothing (every ktfile command) holds it shared, so looks may run
// together but never beside a conversion. The lock is the directory's own (no file is
// left behind) and the system drops it when the process ends, however.
#pragma once

#include <string>
#include <string_view>

#include "platform/directory_lock.h"

namespace kt::converters {

class InstallationLock {
 public:
  enum class Use { convert, inspect };

  // Takes the lock of `directory` for `program` (its command name, used in
  // the messages), waiting up to `wait_ms` while another run holds it.
  // Returns true when the program may go on; then warning() may hold a line
  // for standard error (the file system offers no locks). Returns false when
  // it must end without touching anything; message() then says why, and
  // busy() whether another run holds the lock (a conversion, or for a
  // conversion a look by ktfile) rather than the directory being unusable.
  bool acquire(const std::string& directory, Use use, std::string_view program, long wait_ms = 0);
  // The same for the current directory (named in the messages by its path).
  bool acquire_here(Use use, std::string_view program);

  const std::string& message() const { return message_; }
  const std::string& warning() const { return warning_; }
  bool held() const { return lock_.held(); }
  bool busy() const { return busy_; }

 private:
  platform::DirectoryLock lock_;
  std::string message_;
  std::string warning_;
  bool busy_ = false;
};

}  // namespace kt::converters
