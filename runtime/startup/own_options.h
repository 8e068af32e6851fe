// The options the programs answer themselves, read before the DOS command
// line and never reaching its slots: --help (-h, /?), --version (-V),
// --dir DIR, --quiet, --skip-missing. Every other word goes to the run time's
// command line unless it can only be meant for this program: an unknown
// option ("-x", "--x"), a word that names an existing directory, or one that
// can only be a Linux path ("/home/kt", "./kt", "~/kt", "data/kt"): those
// the DOS command line would take as a positional slot, and the program would
// then convert the current directory. They are refused with one line on
// standard error and exit code 2. Switch groups ("/S", "/S/C") and
// LETTER=VALUE with a slot letter ("X=C:/KT") are the run time's. "--" ends
// the options: what follows goes to the command line as it stands.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kt::startup {

inline constexpr int usage_exit_code = 2;

// What a program says about itself.
struct ProgramDescription {
  std::string_view name;         // "uplift67"
  std::string_view version;      // the program's own version, "2.1"
  std::string_view release;      // the run time's version text
  std::string_view description;  // lines after the usage line, each ending in \n
};

struct OwnOptions {
  bool quiet = false;
  bool skip_missing = false;               // --skip-missing: convert without the listed files that are gone
  std::string directory;                   // --dir; empty for the current one
  std::vector<std::string> dos_arguments;  // everything else, in order
};

// Reads the options. Answers --help (stdout, exit 0), --version (stdout, exit
// 0) and refusals (stderr, exit 2) itself: then the exit code is returned in
// `exit_code` and nothing is to be run.
struct OwnOptionsResult {
  std::optional<int> exit_code;
  OwnOptions options;
};
OwnOptionsResult read_own_options(const std::vector<std::string>& args, const ProgramDescription& program,
                                  std::ostream& out, std::ostream& err);

// What a word before "--" is taken for.
enum class WordKind {
  help,            // -h, /?
  version,         // -V
  unknown_option,  // any other word beginning with "-"
  path,            // a word that can only be a Linux path
  run_time,        // a word for the run time's command line
};
WordKind word_kind(std::string_view word);

// The usage text of --help.
std::string usage_text(const ProgramDescription& program);

// Changes to the --dir directory; on failure says why on `err` and returns
// false (the caller ends with exit code 2).
bool enter_directory(const OwnOptions& options, const ProgramDescription& program, std::ostream& err);

}  // namespace kt::startup
