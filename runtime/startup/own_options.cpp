/*
 * Separates the converter's own options from the words meant for the run time. read_own_options
 * goes through the arguments once and either returns an exit code, for help, version or a refusal,
 * or returns the options with the remaining arguments collected in dos_arguments. Words that are
 * no option of its own are classified by word_kind, after the same splitting the run-time command
 * line uses, so that a mistyped option or a stray path is refused early. Reading only looks at the
 * file system; enter_directory makes the actual change and has to be called afterwards.
 */
#include "runtime/startup/own_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "runtime/startup/command_line.h"

namespace kt::startup {

namespace {

// stat follows symbolic links, so a link to a directory counts as one. A failing stat, for
// whatever reason, gives false.
bool names_directory(const std::string& arg) {
  struct stat st{};
  return !arg.empty() && ::stat(arg.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A word as it is shown in a refusal: bytes that are no printable ASCII as \xNN.
std::string shown(std::string_view word) {
  std::string out;
  // The bytes are taken as unsigned: a negative char would give a negative index into `digits`.
  // Byte 0x1B comes out as \x1B, which keeps control codes off the terminal.
  for (const unsigned char c : word) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      static constexpr char digits[] = "0123456789ABCDEF";
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 0x0F];
    }
  }
  return out;
}

// One line on standard error and exit code 2.
OwnOptionsResult refuse(const ProgramDescription& program, std::ostream& err, const std::string& why) {
  err << program.name << ": " << why << "\n";
  return {usage_exit_code, {}};
}

std::string after_dashes(const ProgramDescription& program, std::string_view word) {
  return "run-time values go after --, as in: " + std::string(program.name) + " -- " + shown(word);
}

// "/S/C": switch groups one after the other, which the command line takes as
// one positional value but no one means as a path.
bool is_switch_groups(std::string_view word) {
  if (word.size() < 2 || word[0] != '/') return false;
  // Each round checks one group, from its slash up to the next: "/S/C" is tested as "/S" and then
  // "/C". "/S/" fails, because its last group has no letter.
  for (std::size_t start = 0; start < word.size();) {
    const std::size_t end = word.find('/', start + 1);
    if (!is_switch_group(word.substr(start, end == std::string_view::npos ? end : end - start))) return false;
    start = end == std::string_view::npos ? word.size() : end;
  }
  return true;
}

}  // namespace

// What a word of the command line is, before the run time puts it into its
// slots.
WordKind word_kind(std::string_view word) {
  // Letter case matters here: "-V" asks for the version, while "-v" falls through to
  // unknown_option.
  if (word == "-h" || word == "/?") return WordKind::help;
  if (word == "-V") return WordKind::version;
  // Has to come before the path tests: "/SC" begins with a slash and "C=/kt" contains one, so both
  // would otherwise be taken for paths.
  if (is_switch_groups(word) || is_letter_value(word)) return WordKind::run_time;
  if (!word.empty() && word[0] == '-') return WordKind::unknown_option;
  if (!word.empty() && word[0] == '/') return WordKind::path;
  if (word.starts_with("./") || word.starts_with("../") || word.starts_with("~")) return WordKind::path;
  const std::size_t slash = word.find('/');
  if (slash == std::string_view::npos) return WordKind::run_time;
  const std::string_view name = word.substr(0, slash);
  const bool drive = name.size() == 2 && name[1] == ':';  // C:/KT, a DOS path
  // A single character before the slash is also left to the run time: "a/b" is a run-time word,
  // while "data/kt" is a path.
  return name.size() > 1 && !drive ? WordKind::path : WordKind::run_time;
}

// The text repeats rules that are coded elsewhere, such as the option names in read_own_options
// and the path forms in word_kind, so a change there needs one here too.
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
      "  --help, -h, /?  show this text and end\n"
      "  --version, -V   show the program's version and the run time's release and end\n"
      "  --           what follows goes to the run-time command line as it stands\n"
      "Any other word beginning with -, or naming a path that is no directory\n"
      "(/home/kt, ./kt, ~/kt, data/kt), is refused: run-time values go after --.\n"
      "Run-time options, as on DOS (a switch group like /SC, or LETTER=VALUE):\n"
      "  V=minutes  blank the screen after so many minutes waiting for a key\n"
      "  B=N        no tones          S=N  no wait at the halt's \"Press any key\"\n"
      "  C=Y        Ctrl+C ignored    E, L, M, F: kept for compatibility\n"
      "One run at a time works in a directory; a run stopped at any moment is\n"
      "finished by running the program again.\n"
      "Exit codes: 0 done or left with Esc; 2 a wrong option; 70 stopped with\n"
      "Ctrl+C; 71 Abort at a disk error prompt; 143 ended by SIGTERM; 255\n"
      "stopped by an error (the message is also appended to VORDANE.DMP), or\n"
      "another conversion is running in the directory.\n";
  return u;
}

OwnOptionsResult read_own_options(const std::vector<std::string>& args, const ProgramDescription& program,
                                  std::ostream& out, std::ostream& err) {
  const std::string try_help = ". Try " + std::string(program.name) + " --help";
  // Help and version write to `out` and end with 0, while refusals write to `err` and end with
  // usage_exit_code. All of them discard the options gathered so far.
  const auto help = [&] {
    out << usage_text(program);
    return OwnOptionsResult{0, {}};
  };
  const auto version = [&] {
    out << program.name << " " << program.version << "\n"
        << "run time: VORDANE " << program.release << "\n";
    return OwnOptionsResult{0, {}};
  };
  OwnOptionsResult r;
  bool options_end = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // After the first "--" nothing is judged any more: "--help" or a second "--" is handed on like
    // any other argument.
    if (options_end) {
      r.options.dos_arguments.push_back(a);
      continue;
    }
    if (a == "--") {
      options_end = true;
    } else if (a == "--help") {
      return help();
    } else if (a == "--version") {
      return version();
    } else if (a == "--quiet") {
      r.options.quiet = true;
    } else if (a == "--skip-missing") {
      r.options.skip_missing = true;
    } else if (a == "--dir" || a.rfind("--dir=", 0) == 0) {
      std::string dir;
      if (a == "--dir") {
        if (i + 1 >= args.size()) return refuse(program, err, "--dir needs a directory" + try_help + ".");
        // Takes the next argument whatever it looks like, so "--dir --quiet" names a directory
        // called "--quiet". Advancing i keeps the loop from reading it again.
        dir = args[++i];
      } else {
        // 6 is the length of "--dir=".
        dir = a.substr(6);
      }
      if (dir.empty()) return refuse(program, err, "--dir needs a directory" + try_help + ".");
      // When --dir is given more than once, the last one counts.
      r.options.directory = dir;
    } else {
      // Each argument the run time would split into words (at blanks and
      // commas) is judged word by word.
      for (const std::string& word : split_command_tail(command_tail({a}))) {
        // One argument can hold several words: "/S,-h" splits into "/S" and "-h", and the second
        // shows the help. An argument with a blank and no double quote is wrapped by command_tail
        // and stays one word.
        switch (word_kind(word)) {
          case WordKind::help: return help();
          case WordKind::version: return version();
          case WordKind::unknown_option:
            return refuse(program, err, "unknown option '" + shown(word) + "'" + try_help + " (" + after_dashes(program, word) + ")");
          case WordKind::path:
          case WordKind::run_time:
            // Run-time words are tested too, because a plain name such as "kt" has that kind yet
            // may be a directory the user meant for --dir. The name is looked up from the starting
            // directory, as --dir has not taken effect yet.
            if (names_directory(word))
              return refuse(program, err,
                            "'" + shown(word) + "' is a directory; to convert the installation in it, use --dir " +
                                shown(word) + "; " + after_dashes(program, word));
            if (word_kind(word) == WordKind::path) {
              struct stat st{};
              // Directories have been refused above, so a stat that succeeds here has found
              // something else. When it fails, errno gives the reason, such as a name that does
              // not exist.
              const std::string what = ::stat(word.c_str(), &st) == 0 ? "it is no directory" : std::strerror(errno);
              return refuse(program, err,
                            "'" + shown(word) + "' is no installation's directory (" + what +
                                "); to convert one, use --dir DIR; " + after_dashes(program, word));
            }
            break;
        }
      }
      // The argument is kept whole, commas included, once all its words have passed; the split
      // above serves only for judging.
      r.options.dos_arguments.push_back(a);
    }
  }
  return r;
}

bool enter_directory(const OwnOptions& options, const ProgramDescription& program, std::ostream& err) {
  // Empty means that --dir was not given, since read_own_options refuses an empty name. The
  // process then stays where it was started.
  if (options.directory.empty()) return true;
  // This changes the directory of the whole process, so it has to come before relative file names
  // are used.
  if (::chdir(options.directory.c_str()) == 0) return true;
  err << program.name << ": cannot change to directory '" << options.directory << "': " << std::strerror(errno)
      << "\n";
  return false;
}

}  // namespace kt::startup
