/*
 * Locks a directory, exclusively for a conversion and shared for a check, and turns the outcome
 * into a yes or no, with a message when the run must stop or a warning when it may go on unlocked.
 */
#include "converters/common/installation_lock.h"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace kt::converters {

bool InstallationLock::acquire(const std::string& directory, Use use, std::string_view program) {
  using Result = platform::DirectoryLock::Result;
  // Both texts start empty, so a second attempt never shows the words of the first.
  message_.clear();
  warning_.clear();
  const auto mode = use == Use::convert ? platform::DirectoryLock::Mode::exclusive
                                        : platform::DirectoryLock::Mode::shared;
  const std::string who(program);
  switch (lock_.acquire(directory, mode)) {
    case Result::held: return true;
    case Result::busy:
      message_ = use == Use::convert
                     ? who + ": another conversion is running in " + directory +
                           " (or a check of it): nothing was changed. Run " + who + " again when it has ended."
                     : who + ": a conversion is running in " + directory + ": run the check again when it has ended.";
      return false;
    // True here does not mean a lock is held: only the warning tells the caller that nothing keeps
    // a second conversion out.
    case Result::unsupported:
      warning_ = who + ": the file system of " + directory + " cannot lock the directory (" +
                 std::strerror(lock_.error()) + "): make sure that no other conversion runs there at the same time.";
      return true;
    case Result::failed: break;
  }
  message_ = who + ": cannot use the directory " + directory + ": " + std::strerror(lock_.error()) +
             ". Nothing was changed.";
  return false;
}

bool InstallationLock::acquire_here(Use use, std::string_view program) {
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  // If the current path cannot be read, "." still names the directory, and the texts then show "."
  // too.
  return acquire(ec ? std::string(".") : cwd.native(), use, program);
}

}  // namespace kt::converters
