/*
 * Turns the outcome of one directory lock request into a go or stop answer, with the text to show
 * the user. A converting run asks for the lock exclusively and an inspecting one shares it. The
 * message, the warning and the busy flag describe the latest call alone, so they must be read
 * before the next one.
 */
#include "converters/common/installation_lock.h"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace kt::converters {

bool InstallationLock::acquire(const std::string& directory, Use use, std::string_view program, long wait_ms) {
  using Result = platform::DirectoryLock::Result;
  // Cleared first, so that a second call on the same object cannot show the text or busy flag of
  // the one before.
  message_.clear();
  warning_.clear();
  busy_ = false;
  const auto mode = use == Use::convert ? platform::DirectoryLock::Mode::exclusive
                                        : platform::DirectoryLock::Mode::shared;
  const std::string who(program);
  switch (lock_.acquire_waiting(directory, mode, wait_ms)) {
    case Result::held: return true;
    case Result::busy_shared:
      if (use == Use::convert) {
        busy_ = true;
        message_ = who + ": ktfile is reading " + directory + ": nothing was changed. Run " + who +
                   " again when it has ended.";
        return false;
      }
      [[fallthrough]];  // cannot be: a shared lock is refused only by an exclusive one
    case Result::busy:
      busy_ = true;
      if (use == Use::convert)
        message_ = who + ": another conversion is running in " + directory + ": nothing was changed. Run " + who +
                   " again when it has ended.";
      else if (wait_ms > 0)
        message_ = who + ": uplift67 or uplift60 is still converting " + directory +
                   " at the end of the wait; try again when it has finished";
      else
        message_ = who + ": uplift67 or uplift60 is converting " + directory +
                   "; try again when it has finished, or use --wait SECONDS";
      return false;
    case Result::unsupported:
      // The run goes on without a lock here, so a true result does not prove that one is held.
      warning_ = who + ": the file system of " + directory + " cannot lock the directory (" +
                 std::strerror(lock_.error()) + "): make sure that no other conversion runs there at the same time.";
      return true;
    case Result::failed: break;
  }
  // Reached from Result::failed, with busy_ still false: that tells an unusable directory from one
  // in use.
  message_ = who + ": cannot use the directory " + directory + ": " + std::strerror(lock_.error()) +
             ". Nothing was changed.";
  return false;
}

bool InstallationLock::acquire_here(Use use, std::string_view program) {
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  // If the path cannot be read, "." still names the same directory.
  return acquire(ec ? std::string(".") : cwd.native(), use, program);
}

}  // namespace kt::converters
