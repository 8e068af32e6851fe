// The run time of the two commands that write (repair and adopt): the
// programs' own Program on a headless platform whose file services allow
// changes, working in the installation's directory, with the
// national-language configuration loaded as the programs load it, and the
// installation's lock held exclusive as a conversion holds it.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "converters/common/installation_lock.h"
#include "platform/platform.h"
#include "runtime/program/program.h"
#include "tools/ktfile/session.h"

namespace kt::ktfile {

// Takes the lock of `dir` exclusive for `command` ("ktfile repair"): false
// (the reason on `err`) when another run holds it.
bool lock_for_writing(converters::InstallationLock& lock, const std::string& dir, const std::string& command,
                      std::ostream& err);

class WritingSession {
 public:
  // Enters `dir`; throws std::runtime_error when it cannot.
  explicit WritingSession(const std::string& dir);
  WritingSession(const WritingSession&) = delete;
  WritingSession& operator=(const WritingSession&) = delete;
  ~WritingSession();

  Program& program() { return program_; }
  platform::DosFiles& dos() { return platform_->files; }
  // Runs `body`; a halt inside it becomes the returned failure, with every
  // file closed.
  std::optional<EngineFailure> guarded(const std::function<void()>& body);

 private:
  std::unique_ptr<platform::Platform> platform_;
  Program program_;
};

// The name of the entry in the current directory that the DOS name
// `dos_name` stands for, found as the file services find it (ignoring
// letter case, an ambiguous name none), or "" when there is none.
std::string host_name(platform::DosFiles& dos, const std::string& dos_name);

// Puts `value` into the text field `label` of the record buffer, blank-padded.
void put_text(files::FileVar& file, const std::string& label, const std::string& value);

}  // namespace kt::ktfile
