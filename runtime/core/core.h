// The run-time core: error state, the error halt, the exit path and its hooks,
// the program's identity and its national-language configuration.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "runtime/core/error_table.h"
#include "runtime/core/national.h"

namespace kt {

enum class ProgramId { uplift67, uplift60 };

struct ProgramInfo {
  ProgramId id = ProgramId::uplift67;
  std::string_view name = "UPLIFT67";
  std::string_view version_text = "Version 2.1 Release 2108";
  int last_error_code = 73;        // the error table's last entry
  int missing_memo_code = 73;      // OPEN's code for a missing memo file

  static ProgramInfo uplift67();
  static ProgramInfo uplift60();
};

// Why a program ends, where the codes alone do not tell it: SIGTERM ends
// with the error code of a user's stop, but is no answer of the user's.
enum class EndReason { ordinary, terminated };

// SIGTERM's exit code: 128 + 15, as the shells report a terminated program.
inline constexpr int terminated_exit_code = 143;

// Thrown to unwind to the program's entry, which runs the exit path and
// returns `exit_code` from main. `message` is what stays on standard error.
class ProgramExit : public std::exception {
 public:
  ProgramExit(int exit, int code, std::string halt_text, std::string halt_message,
              EndReason why = EndReason::ordinary)
      : exit_code(exit), error_code(code), text(std::move(halt_text)), message(std::move(halt_message)), reason(why) {}
  const char* what() const noexcept override { return message.c_str(); }
  int exit_code;
  int error_code;
  std::string text;     // the halt text (statement or path)
  std::string message;  // the formatted halt message, empty for a quiet end
  EndReason reason;
};

// One line of the open-file table as the dump report lists it.
struct OpenFileLine {
  int handle;
  std::string kind;   // "FILE", "KEY", "INDX", "MEMO", "DOS", "RPT", "OTHR"
  std::string flags;  // three characters
  std::string path;
};

// Free bytes of the work-memory pools, as the dump report lists them.
struct WorkMemoryFigures {
  unsigned long ram_largest = 0, ram_total = 0;
  unsigned long disk_largest = 0, disk_total = 0;
};

// How the layers above the core reach it from below. Each hook may be empty:
// a core on its own (in tests) shows nothing, lists no files, stops at once
// on Ctrl-Break and has no exit steps.
struct CoreHooks {
  // Shows the halt message in the halt window (screens).
  std::function<void(const std::string& message)> show_halt{};
  // The stop prompt on Ctrl-Break; returns when the user goes on (screens).
  std::function<void(std::string_view text)> stop_prompt{};
  // The open files for the dump report (file engine).
  std::function<std::vector<OpenFileLine>()> list_open_files{};
  // The exit path's steps, run in this order on every end: the close of
  // every file (file engine), the halt's last prompt (screens), the
  // start-up's share (the cursor to row 25, the work-memory pools deleted),
  // giving the terminal back (platform).
  std::function<void()> close_files{};
  std::function<void()> last_prompt{};
  std::function<void()> end_start_up{};
  std::function<void()> release_terminal{};
  // After the exit path and the halt message on standard error: how the
  // program ended and its exit code, kept by the program for what it tells
  // the user in plain words afterwards (the cause of a halt, what the run did).
  std::function<void(const ProgramExit& end, int exit_code)> ended{};
};

// What the last halt reported, kept for the plain explanation once the
// terminal is given back: the DOS error it showed, and the last request of
// the file services that failed (the one behind the halt when the DOS error
// is not 0; otherwise perhaps an earlier one).
struct HaltRecord {
  int code = 0;
  std::string text;
  std::uint16_t dos_error = 0;
  platform::DosFiles::Failure failure;
  platform::DosFiles::Failure failed_create;  // the last create that failed, if any
};

class Core {
 public:
  Core(platform::Platform& platform, ProgramInfo info);

  platform::Platform& platform() { return platform_; }
  platform::DosFiles& dos() { return platform_.files; }
  const ProgramInfo& info() const { return info_; }
  NationalConfig& national() { return national_; }
  const NationalConfig& national() const { return national_; }

  // The error code variable: the code of the last error, 0 after a file
  // statement that succeeded.
  int error_code() const { return error_code_; }
  void set_error(int code) { error_code_ = code; }
  void clear_error() { error_code_ = 0; }
  // The DOS error variable (the platform's last DOS error).
  std::uint16_t dos_error() const { return platform_.files.last_error(); }

  // The error halt: shows and records the message, then ends the program with
  // exit code 255 through the exit path. Never returns.
  [[noreturn]] void halt(std::string_view text, int code);
  // The four-line halt message shown in the halt window and the dump report.
  std::string format_halt_message(std::string_view text, int code) const;
  bool halting() const { return halting_; }
  const HaltRecord& last_halt() const { return last_halt_; }

  // End the program through the exit path with this exit code and this error
  // code variable (69 normal end by an empty call stack, 70 user abort, ...).
  [[noreturn]] void end_program(int exit_code, int error_code, std::string message = {},
                                EndReason reason = EndReason::ordinary);

  // Shows the display: at once when forced (a new phase of long work),
  // otherwise at the renderer's frame rate.
  void present(bool force = false) {
    if (platform_.renderer) platform_.renderer->present(platform_.display, force);
  }

  // The Ctrl-Break and termination poll: run after every IF and IF_FALSE, in
  // key waits and between retries. Acts on the signal flags.
  void poll_break();

  // What the layers above give the core, filled in once where the program
  // composes the run time.
  void set_hooks(CoreHooks hooks) { hooks_ = std::move(hooks); }

  // Tells the program how it ended (the `ended` hook), once.
  void tell_ended(const ProgramExit& end, int exit_code);

  // Runs the exit path once: the hooks' steps in their order. A step that
  // throws std::runtime_error has its text printed on standard error and
  // makes the exit code 255. Returns the exit code to give back to the shell.
  int run_exit_path(int exit_code);

  // The dump report (VORDANE.DMP in the current directory unless set).
  void set_dump_path(std::string path) { dump_path_ = std::move(path); }
  const std::string& dump_path() const { return dump_path_; }
  // Appends text to the dump report. When the report's name is no regular
  // file (a symbolic link, a FIFO, a device) nothing is written there and the
  // text is withheld for standard error.
  void append_dump(const std::string& text);
  const std::string& withheld_dump() const { return withheld_dump_; }
  std::string system_report() const;
  // The work-memory pools made at start-up, for the dump report.
  void set_work_memory(WorkMemoryFigures f) { work_memory_ = f; }

 private:
  platform::Platform& platform_;
  ProgramInfo info_;
  NationalConfig national_;
  int error_code_ = 0;
  WorkMemoryFigures work_memory_;
  bool halting_ = false;
  bool exit_done_ = false;
  CoreHooks hooks_;
  HaltRecord last_halt_;
  std::string dump_path_ = "VORDANE.DMP";
  std::string withheld_dump_;
};

// Runs `body` as a program's entry and every end of it through the exit path:
// the ProgramExit of a halt or an end, and any other exception, which is
// halted on first (8 for std::bad_alloc, an internal error for the rest) so
// that it is shown and reported like a run-time error. Runs the exit path,
// prints the message on standard error once the terminal is restored, and
// returns the exit code.
int run_program(Core& core, const std::function<void()>& body);

}  // namespace kt
