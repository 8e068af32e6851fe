#include "runtime/core/core.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <new>

#include "platform/signals.h"
#include "platform/terminal_text.h"

namespace kt {

ProgramInfo ProgramInfo::uplift67() { return ProgramInfo{}; }

ProgramInfo ProgramInfo::uplift60() {
  ProgramInfo p;
  p.id = ProgramId::uplift60;
  p.name = "UPLIFT60";
  p.version_text = "Version 2.1 Release 2107";
  p.last_error_code = 72;
  p.missing_memo_code = 2;
  return p;
}

Core::Core(platform::Platform& platform, ProgramInfo info)
    : platform_(platform), info_(info), national_(NationalConfig::defaults()) {}

namespace {
std::string fmt(const char* f, auto... args) {
  char buf[512];
  std::snprintf(buf, sizeof buf, f, args...);
  return buf;
}
}  // namespace

std::string Core::format_halt_message(std::string_view text, int code) const {
  const auto& files = platform_.files;
  int d = files.last_error();
  std::string dos_text;
  if (d == platform::dos_error::access_denied && platform_.machine.dos_major >= 3 &&
      files.extended_error() == platform::dos_error::sharing_violation) {
    d = platform::dos_error::sharing_violation;
    dos_text = "SHARING VIOLATION";
  } else if (d == code) {
    d = 0;
  } else if (d <= 18) {
    dos_text = std::string(error_message(d, info_.last_error_code));
  } else {
    dos_text = "UNKNOWN DOS ERROR";
  }
  auto now = platform_.clock->now();
  std::string date = fmt("%2u/%02u/%02u", static_cast<unsigned>(now.month), static_cast<unsigned>(now.day),
                         static_cast<unsigned>(now.year % 100));
  int h12 = now.hour > 12 ? now.hour - 12 : now.hour;
  std::string time = fmt("%2d:%02d %s", h12, now.minute, now.hour < 12 ? "AM" : "PM");
  std::string msg = "VORDANE " + std::string(info_.version_text) + " " + date + " " + time + "\r\n";
  msg += std::string(text) + "\r\n";
  msg += fmt("ERROR CODE:%d ", code) + std::string(error_message(code, info_.last_error_code)) + "\r\n";
  msg += fmt("DOS ERROR :%d ", d) + dos_text + "\r\n";
  return msg;
}

void Core::halt(std::string_view text, int code) {
  if (halting_) {
    // A failure while the halt is under way is not reported again.
    throw ProgramExit(255, code, std::string(text), {});
  }
  halting_ = true;
  const auto& files = platform_.files;
  last_halt_ = {code, std::string(text), files.last_error(), files.last_failure(), files.last_failed_create()};
  std::string msg = format_halt_message(text, code);
  if (hooks_.show_halt) {
    try {
      hooks_.show_halt(msg);
    } catch (const ProgramExit&) {
    }
  }
  append_dump(msg);
  append_dump(system_report());
  error_code_ = err::run_time_halt;
  throw ProgramExit(255, code, std::string(text), msg);
}

void Core::end_program(int exit_code, int error_code, std::string message, EndReason reason) {
  error_code_ = error_code;
  throw ProgramExit(exit_code, error_code, {}, std::move(message), reason);
}

void Core::poll_break() {
  // Long work shows its progress here; the renderer keeps to its frame rate.
  present();
  auto& flags = platform::signal_flags();
  if (flags.terminate) {
    flags.terminate = 0;
    // During a halt (its window waiting for a key) the halt's 255 stands.
    end_program(halting_ ? 255 : terminated_exit_code, err::user_aborted, "Terminated.", EndReason::terminated);
  }
  if (flags.ctrl_break) {
    flags.ctrl_break = 0;
    if (hooks_.stop_prompt) {
      hooks_.stop_prompt("Ctrl-Break");
    } else {
      end_program(err::user_aborted, err::user_aborted, std::string(error_message(err::user_aborted)));
    }
  }
}

namespace {

enum class DumpOpen { opened, refused, failed };

// Opens the dump report for appending (created when missing) with the
// system's own calls, not through the DOS file services, so that it does
// not disturb the last DOS error of the halt. Only a regular file is
// written: never through a symbolic link (the report would land in
// whatever file it names) and never into a FIFO or device, which could
// hold the halt up.
DumpOpen open_dump(const std::string& path, int& fd) {
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == ELOOP || errno == ENXIO ? DumpOpen::refused : DumpOpen::failed;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    fd = -1;
    return DumpOpen::refused;
  }
  return DumpOpen::opened;
}

void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    done += static_cast<std::size_t>(w);
  }
}

}  // namespace

void Core::append_dump(const std::string& text) {
  // Its name is looked up ignoring case like every other file's; a name
  // that matches two files is written to neither.
  auto& dos = platform_.files;
  const std::uint16_t error = dos.last_error(), extended = dos.extended_error();
  const std::string path = dos.qualify(dump_path_);
  dos.set_last_error(error);
  dos.restore_extended_error(extended);
  if (path.empty()) return;
  int fd = -1;
  switch (open_dump(path, fd)) {
    case DumpOpen::opened:
      write_all(fd, text);
      ::close(fd);
      return;
    case DumpOpen::refused:
      // Given on standard error instead, once the terminal is back.
      withheld_dump_ += text;
      return;
    case DumpOpen::failed:
      return;  // the halt goes on without its report
  }
}

std::string Core::system_report() const {
  const auto& m = platform_.machine;
  const char* model = m.model_byte == 0xFC   ? "PC-AT"
                      : m.model_byte == 0xFD ? "PC-JR"
                      : m.model_byte == 0xFE ? "PC-XT"
                      : m.model_byte == 0xFF ? "PC"
                                             : "IBM comp(?)";
  unsigned cpu = m.processor == 86 ? 86u : static_cast<unsigned>(m.processor);
  std::string r = fmt("COMPUTER  :%s 80%u %s\r\n", model, cpu, m.coprocessor ? "8087" : " ");
  r += fmt("OPER. SYS.:%u.%u\r\n", static_cast<unsigned>(m.dos_major), static_cast<unsigned>(m.dos_minor));
  const platform::FreeMemory conv = platform::free_memory();
  const auto& vm = work_memory_;
  r += fmt("CONV MEM  :%7lu %7lu\r\n", conv.largest, conv.total);
  r += fmt("RAM VM    :%7lu %7lu\r\n", vm.ram_largest, vm.ram_total);
  r += fmt("DISK VM   :%7lu %7lu\r\n", vm.disk_largest, vm.disk_total);
  r += fmt("ALL       :%7lu %7lu\r\n", std::max({conv.largest, vm.ram_largest, vm.disk_largest}),
           conv.total + vm.ram_total + vm.disk_total);
  if (hooks_.list_open_files) {
    auto lines = hooks_.list_open_files();
    if (!lines.empty()) {
      r += "OPEN FILES:\r\n";
      int n = 1;
      for (const auto& l : lines) {
        std::string flags = (l.flags + "   ").substr(0, 3);
        std::string line = fmt("%3d: %02X %4.4s %c%c%c %-.78s", n++, static_cast<unsigned>(l.handle) & 0xFFu,
                               l.kind.c_str(), flags[0], flags[1], flags[2], l.path.c_str());
        line[3] = '|';
        while (!line.empty() && line.back() == ' ') line.pop_back();
        r += line + "\r\n";
      }
    }
  }
  r += "-------------------\r\n";
  return r;
}

void Core::tell_ended(const ProgramExit& end, int exit_code) {
  if (!hooks_.ended) return;
  auto hook = std::move(hooks_.ended);
  hooks_.ended = nullptr;
  hook(end, exit_code);
}

int Core::run_exit_path(int exit_code) {
  if (exit_done_) return exit_code;
  exit_done_ = true;
  // Failures are reported once the terminal is given back.
  std::string failures;
  auto run = [&](const std::function<void()>& hook) {
    try {
      hook();
    } catch (const ProgramExit& e) {
      failures += e.message;
      exit_code = 255;
    } catch (const std::exception& e) {
      failures += std::string(e.what()) + "\n";
      exit_code = 255;
    }
  };
  for (const auto* step : {&hooks_.close_files, &hooks_.last_prompt, &hooks_.end_start_up, &hooks_.release_terminal})
    if (*step) run(*step);
  std::cerr << failures;
  return exit_code;
}

namespace {

// Halts on an exception that is no run-time error and gives the exit it ends
// in. A failure inside that halt still ends the program with 255.
ProgramExit halt_on(Core& core, std::string_view text, int code) {
  try {
    core.halt(text, code);
  } catch (const ProgramExit& e) {
    return e;
  } catch (...) {
  }
  return ProgramExit(255, code, std::string(text), std::string(text) + "\n");
}

ProgramExit run_body(Core& core, const std::function<void()>& body) {
  try {
    body();
  } catch (const ProgramExit& e) {
    return e;
  } catch (const std::bad_alloc&) {
    return halt_on(core, "", err::insufficient_memory);
  } catch (const std::exception& e) {
    return halt_on(core, e.what(), err::unexpected_exception);
  } catch (...) {
    return halt_on(core, "UNKNOWN EXCEPTION", err::unexpected_exception);
  }
  return ProgramExit(0, err::ok, {}, {});
}

}  // namespace

int run_program(Core& core, const std::function<void()>& body) {
  const ProgramExit end = run_body(core, body);
  const int code = core.run_exit_path(end.exit_code);
  auto print_plain = [](std::string_view text) {
    std::string plain;
    for (char c : text)
      if (c != '\r') plain += c;
    // Paths and names as the product's files hold them, in the terminal's encoding.
    plain = platform::terminal_text(plain);
    std::cerr << plain;
    if (!plain.empty() && plain.back() != '\n') std::cerr << '\n';
  };
  print_plain(end.message);
  if (std::string_view withheld = core.withheld_dump(); !withheld.empty()) {
    std::cerr << core.dump_path()
              << " is not a regular file (a symbolic link, a FIFO or a device): it was left alone, "
                 "and the report it would have received follows.\n";
    // The message just printed opens the report: it is not repeated.
    if (!end.message.empty() && withheld.starts_with(end.message)) withheld.remove_prefix(end.message.size());
    print_plain(withheld);
  }
  core.tell_ended(end, code);
  return code;
}

}  // namespace kt
