// One run at a time per installation: a conversion holds an exclusive lock
// on the installation's directory from its start to its exit; a look that
// changes nothing (a check) holds it shared, so checks may run together but
// never beside a conversion. The lock is the directory's own (no file is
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
  // the messages). Returns true when the program may go on; then warning()
  // may hold a line for standard error (the file system offers no locks).
  // Returns false when it must end without touching anything; message() then
  // says why.
  bool acquire(const std::string& directory, Use use, std::string_view program);
  // The same for the current directory (named in the messages by its path).
  bool acquire_here(Use use, std::string_view program);

  const std::string& message() const { return message_; }
  const std::string& warning() const { return warning_; }
  bool held() const { return lock_.held(); }

 private:
  platform::DirectoryLock lock_;
  std::string message_;
  std::string warning_;
};

}  // namespace kt::converters
