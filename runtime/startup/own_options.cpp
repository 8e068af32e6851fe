/*
 * Sorts the program's arguments into options it handles itself and arguments kept for the DOS
 * command line. read_own_options goes through them once from left to right and stops at the first
 * help, version or refusal, returning an exit code with empty options. Without an exit code the
 * caller goes on with the collected options. enter_directory then applies the stored directory to
 * the whole process, so it has to run before files are opened by relative name.
 */
#include "runtime/startup/own_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/startup/command_line.h"

namespace kt::startup {

namespace {

// stat follows symbolic links, so a link to a directory counts as one; a path that cannot be
// examined counts as no directory.
bool names_directory(const std::string& arg) {
  struct stat st{};
  return !arg.empty() && ::stat(arg.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Hands back empty options, so nothing gathered before the wrong argument reaches the caller.
OwnOptionsResult refuse(const ProgramDescription& program, std::ostream& err, const std::string& why) {
  err << program.name << ": " << why << "\n" << usage_text(program);
  return {usage_exit_code, {}};
}

}  // namespace

std::string usage_text(const ProgramDescription& p) {
  std::string u = "Usage: " + std::string(p.name) + " [--dir DIR] [--quiet] [--skip-missing] [RUN-TIME OPTIONS]\n";
  u += p.description;
  u +=
      "\n"
      "Options:\n"
      "  --dir DIR    convert the installation in DIR (the program changes to it first)\n"
      "  --quiet      print nothing on standard output but errors\n"
      "  --skip-missing  convert even when DATAPRO.DAT lists census files that are\n"
      "               gone: they stay listed, are not created, and the end names them\n"
      "  --help       show this text and end\n"
      "  --version    show the program's version and the run time's release and end\n"
      "  --           what follows goes to the run-time command line as it stands\n"
      "Run-time options, as on DOS (a switch group like /SC, or LETTER=VALUE):\n"
      "  V=minutes  blank the screen after so many minutes waiting for a key\n"
      "  B=N        no tones          S=N  no wait at the halt's \"Press any key\"\n"
      "  C=Y        Ctrl+C ignored    E, L, M, F: kept for compatibility\n"
      "One run at a time works in a directory; a run stopped at any moment is\n"
      "finished by running the program again.\n"
      "Exit codes: 0 done or left with Esc; 2 a wrong option; 70 stopped with\n"
      "Ctrl+C; 71 Abort at a disk error prompt; 255 stopped by an error (the\n"
      "message is also appended to VORDANE.DMP), or another conversion is\n"
      "running in the directory.\n";
  return u;
}

OwnOptionsResult read_own_options(const std::vector<std::string>& args, const ProgramDescription& program,
                                  std::ostream& out, std::ostream& err) {
  OwnOptionsResult r;
  bool options_end = false;
  // Order decides the answer: "--help --bogus" prints the help and gives 0, while "--bogus --help"
  // is refused with 2.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Tested before the options, so in "-- --help" the second word is passed on as it stands and a
    // second "--" is kept too.
    if (options_end) {
      r.options.dos_arguments.push_back(a);
      continue;
    }
    if (a == "--") {
      options_end = true;
    } else if (a == "--help" || a == "-h") {
      out << usage_text(program);
      return {0, {}};
    } else if (a == "--version") {
      out << program.name << " " << program.version << "\n"
          << "run time: VORDANE " << program.release << "\n";
      return {0, {}};
    } else if (a == "--quiet") {
      r.options.quiet = true;
    } else if (a == "--skip-missing") {
      r.options.skip_missing = true;
    } else if (a == "--dir" || a.rfind("--dir=", 0) == 0) {
      std::string dir;
      if (a == "--dir") {
        if (i + 1 >= args.size()) return refuse(program, err, "--dir needs a directory");
        // Advancing i consumes the value, so the loop does not read the directory again as an
        // argument of its own.
        dir = args[++i];
      } else {
        // The prefix "--dir=" is 6 characters long: "--dir=/data" leaves "/data", and "--dir="
        // alone leaves an empty text that is refused below.
        dir = a.substr(6);
      }
      if (dir.empty()) return refuse(program, err, "--dir needs a directory");
      // A repeated --dir replaces the earlier one.
      r.options.directory = dir;
    } else if (a.rfind("--", 0) == 0) {
      return refuse(program, err, "unknown option '" + a + "'");
    } else if (!is_switch_group(a) && names_directory(a)) {
      // Reached when is_switch_group has turned the argument down, so an accepted switch is not
      // refused even if a directory has the same name.
      return refuse(program, err,
                    "'" + a + "' is a directory; to convert the installation in it, use --dir " + a);
    } else {
      r.options.dos_arguments.push_back(a);
    }
  }
  // exit_code is still unset here, which tells the caller to run the program.
  return r;
}

bool enter_directory(const OwnOptions& options, const ProgramDescription& program, std::ostream& err) {
  if (options.directory.empty()) return true;
  if (::chdir(options.directory.c_str()) == 0) return true;
  err << program.name << ": cannot change to directory '" << options.directory << "': " << std::strerror(errno)
      << "\n";
  return false;
}

}  // namespace kt::startup
