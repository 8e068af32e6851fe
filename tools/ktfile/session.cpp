#include "tools/ktfile/session.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "converters/common/installation_lock.h"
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

long lock_wait_ms = 0;
std::ostream* lock_warnings = nullptr;
std::map<std::string, std::unique_ptr<converters::InstallationLock>> held_locks;

// The lock of the directory a session works in, taken once per directory.
void hold_installation(const std::string& installation_dir) {
  std::error_code ec;
  std::filesystem::path dir = installation_dir.empty() ? std::filesystem::current_path(ec)
                                                       : std::filesystem::absolute(installation_dir, ec);
  if (ec) return;  // entering it fails and says why
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(dir, ec);
  const std::string key = ec ? dir.lexically_normal().string() : canonical.string();
  if (held_locks.count(key)) return;
  auto lock = std::make_unique<converters::InstallationLock>();
  if (!lock->acquire(key, converters::InstallationLock::Use::inspect, "ktfile", lock_wait_ms)) {
    if (!lock->busy() && !std::filesystem::is_directory(dir, ec)) return;  // entering it says why
    throw InstallationRefused(lock->message(), lock->busy());
  }
  if (!lock->warning().empty() && lock_warnings) *lock_warnings << lock->warning() << "\n";
  held_locks[key] = std::move(lock);
}
}  // namespace

void set_lock_wait(long wait_ms, std::ostream* warn) {
  lock_wait_ms = wait_ms;
  lock_warnings = warn;
}
void release_installation_locks() { held_locks.clear(); }

void set_session_faults(platform::FileFaults* faults) { session_faults = faults; }
std::string take_system_failure() { return std::exchange(system_failure, {}); }

std::string EngineFailure::describe() const {
  std::ostringstream s;
  s << text << ": " << error_message(code) << " (error " << code << ")";
  return s.str();
}

Session::Session(const std::string& installation_dir)
    : platform_(platform::Platform::headless()), program_(*platform_, ProgramInfo::uplift67()) {
  hold_installation(installation_dir);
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

std::optional<EngineFailure> run_guarded(Program& program, const std::function<void()>& body) {
  try {
    body();
  } catch (const ProgramExit& e) {
    // As the programs' exit path after a halt: every file is closed, here
    // while the declarations of an open cut short still exist.
    try {
      program.engine.close_all();
    } catch (const std::runtime_error&) {
    }
    return EngineFailure{e.text, e.error_code};
  }
  return std::nullopt;
}

std::optional<EngineFailure> Session::guarded(const std::function<void()>& body) {
  return run_guarded(program_, body);
}

}  // namespace kt::ktfile
