#include "tools/ktfile/session.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "runtime/startup/options_ctl.h"

namespace kt::ktfile {

namespace {
platform::FileFaults* session_faults = nullptr;
std::string system_failure;

// The observer of every session's file services: keeps the first failure
// the system gave, with the full path of its file.
void note_failure(platform::DosFiles& dos, const platform::DosFiles::Failure& f) {
  static bool noting = false;  // qualify() may fail a request itself
  if (noting || !system_failure.empty() || f.os_error == 0 || f.os_error == ENOENT || f.os_error == ENOTDIR) return;
  noting = true;
  const int os_error = f.os_error;
  std::string path = f.name;
  if (!path.empty() && path[0] != '/') {
    const std::string qualified = dos.qualify(path);
    if (!qualified.empty()) path = qualified;
  }
  system_failure = path + ": " + std::strerror(os_error);
  noting = false;
}
}  // namespace

void set_session_faults(platform::FileFaults* faults) { session_faults = faults; }
std::string take_system_failure() { return std::exchange(system_failure, {}); }

std::string EngineFailure::describe() const {
  std::ostringstream s;
  s << text << ": " << error_message(code) << " (error " << code << ")";
  return s.str();
}

Session::Session(const std::string& installation_dir)
    : platform_(platform::Platform::headless()), program_(*platform_, ProgramInfo::uplift67()) {
  if (!installation_dir.empty() && ::chdir(installation_dir.c_str()) != 0)
    throw std::runtime_error(installation_dir + ": " + std::strerror(errno));
  platform_->files.refuse_changes();
  platform_->files.set_faults(session_faults);
  platform_->files.set_failure_observer(
      [&files = platform_->files](const platform::DosFiles::Failure& f) { note_failure(files, f); });
  // ktfile reports on standard error; it writes no dump report.
  program_.core.set_dump_path("/dev/null");
  startup::load_options(platform_->files, startup::Environment::of_process(), program_.core.national());
}

Session::~Session() {
  program_.core.run_exit_path(0);
  platform_->files.set_faults(nullptr);
}

std::optional<EngineFailure> Session::guarded(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProgramExit& e) {
    // As the programs' exit path after a halt: every file is closed, here
    // while the declarations of an open cut short still exist.
    try {
      program_.engine.close_all();
    } catch (const std::runtime_error&) {
    }
    return EngineFailure{e.text, e.error_code};
  }
  return std::nullopt;
}

}  // namespace kt::ktfile
