/*
 * Sets up a process to change an installation's files: the caller's lock object is acquired, and a
 * session moves the whole process into the directory, where its one program serves every guarded
 * body until destruction runs the exit path. The helpers find an entry's on-disk name and fill
 * record fields.
 */
#include "tools/ktfile/writing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "runtime/startup/options_ctl.h"

namespace kt::ktfile {

bool lock_for_writing(converters::InstallationLock& lock, const std::string& dir, const std::string& command,
                      std::ostream& err) {
  if (!lock.acquire(dir, converters::InstallationLock::Use::convert, command)) return err << lock.message() << "\n", false;
  // A warning does not stop the caller; the lock is held all the same.
  if (!lock.warning().empty()) err << lock.warning() << "\n";
  return true;
}

WritingSession::WritingSession(const std::string& dir)
    : platform_(platform::Platform::headless()), program_(*platform_, ProgramInfo::uplift67()) {
  // An empty `dir` stays where the process is. A throw here skips the destructor, so no exit path
  // runs.
  if (!dir.empty() && ::chdir(dir.c_str()) != 0) throw std::runtime_error(dir + ": " + std::strerror(errno));
  // ktfile reports on standard error; it writes no dump report.
  program_.core.set_dump_path("/dev/null");
  startup::load_options(platform_->files, startup::Environment::of_process(), program_.core.national());
}

WritingSession::~WritingSession() { program_.core.run_exit_path(0); }

std::optional<EngineFailure> WritingSession::guarded(const std::function<void()>& body) {
  return run_guarded(program_, body);
}

std::string host_name(platform::DosFiles& dos, const std::string& dos_name) {
  const std::string path = dos.qualify(dos_name);
  struct stat st {};
  // lstat does not follow links, so a dangling one still counts as an entry.
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return "";
  return std::filesystem::path(path).filename().string();
}

void put_text(files::FileVar& file, const std::string& label, const std::string& value) {
  for (const auto& d : file.decl().fields) {
    if (d.label != label) continue;
    // With length 5, "NY" becomes "NY" and three blanks; a longer value is cut silently.
    for (std::uint16_t i = 0; i < d.length; ++i)
      file.record[d.offset + i] = static_cast<std::uint8_t>(i < value.size() ? value[i] : ' ');
    return;
  }
  throw std::logic_error("no field " + label);
}

}  // namespace kt::ktfile
