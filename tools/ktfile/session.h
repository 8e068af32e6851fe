// The run time ktfile reads through: the programs' own Program on a headless
// platform whose file services refuse every change, with the
// national-language configuration of the installation loaded as the
// programs load it.
#pragma once

#include <functional>
#include <exception>
#include <memory>
#include <ostream>
#include <string>

#include "files/engine.h"
#include "platform/platform.h"
#include "runtime/core/core.h"
#include "runtime/program/program.h"

namespace kt::ktfile {

// A failure of the engine (a halt) as ktfile reports it: the file's path or
// the statement, and the error code with its message.
struct EngineFailure {
  std::string text;
  int code = 0;
  std::string describe() const;
};

// The faults that the file services of every session made from now on count
// their calls in and fail by (the fault-injecting test build); none when null.
void set_session_faults(platform::FileFaults* faults);

// The first request of any session that the system refused (a read that
// failed with an I/O error, a file that could not be opened for want of
// permission or of handles, ...): "PATH: what the system said", or "" when
// there was none. Names that are not there (ENOENT) do not count: ktfile
// looks for files that may be missing. Whatever a command found after such
// a failure may be incomplete. Taking it clears it.
std::string take_system_failure();

// Every session holds the lock of its installation's directory shared (the
// converters hold it exclusive) from its start until release_installation_locks(),
// one lock per directory: a conversion cannot start while ktfile reads, and
// ktfile does not read while a conversion runs. A session refused the lock
// throws InstallationRefused (no std::runtime_error: it ends the command).
struct InstallationRefused : std::exception {
  std::string message;  // the line for standard error
  bool busy = false;    // a conversion holds the lock (else the directory is unusable)
  InstallationRefused(std::string m, bool b) : message(std::move(m)), busy(b) {}
  const char* what() const noexcept override { return message.c_str(); }
};
// How long a session waits for a conversion to end (0: not at all), and
// where the line goes that says a file system offers no locks.
void set_lock_wait(long wait_ms, std::ostream* warn);
void release_installation_locks();

class Session {
 public:
  // Works in `installation_dir`, as the programs work in the directory they
  // are started in: it becomes the current directory (files are named
  // relative to it, with DOS names) and OPTIONS.CTL is looked for there
  // first, then along PATH. Throws std::runtime_error when it cannot be
  // entered.
  explicit Session(const std::string& installation_dir);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  Core& core() { return program_.core; }
  files::Engine& engine() { return program_.engine; }
  files::KeyFiles& key_files() { return program_.storage.key_files; }
  files::FileIo& io() { return program_.storage.io; }
  platform::DosFiles& dos() { return platform_->files; }
  const NationalConfig& national() const { return program_.core.national(); }

  // Runs `body`; a halt of the engine inside it becomes the returned
  // failure (nothing is shown or written, every file is closed), else
  // returns nullopt.
  std::optional<EngineFailure> guarded(const std::function<void()>& body);

 private:
  std::unique_ptr<platform::Platform> platform_;
  Program program_;
};

// Runs `body` on `program`'s run time; a halt of the engine inside it
// becomes the returned failure, with every file closed while the
// declarations of an open cut short still exist; else nullopt.
std::optional<EngineFailure> run_guarded(Program& program, const std::function<void()>& body);

}  // namespace kt::ktfile
