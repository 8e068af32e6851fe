// ktfile's own command line: the subcommand, --help and --version.
#include <map>

#include "tools/ktfile/cli.h"
#include "tools/ktfile/session.h"

namespace kt::ktfile {

namespace {

constexpr const char* help_text =
    "usage: ktfile COMMAND [ARGS]\n"
    "\n"
    "Looks inside the data, key and memo files of a KINTALLY installation,\n"
    "verifies them and exports them, changing nothing: every file is opened\n"
    "read-only. Only repair and adopt write, and say what they wrote.\n"
    "\n"
    "Commands:\n"
    "  schema FILE                   the header, fields, keys and counts\n"
    "  records FILE [--format csv|jsonl] [--deleted] [--raw]\n"
    "                                the records, the memo as a column\n"
    "  keys FILE [KEY]               the keys, or one key's entries in key order\n"
    "  verify FILE... | DIR          check data, memo and key files for damage\n"
    "  check [DIR]                   what UPLIFT67 or UPLIFT60 would do in DIR\n"
    "  export DIR --sqlite OUT.db    the installation as an SQLite database\n"
    "  export DIR --gedcom OUT.ged   the census entries as GEDCOM 5.5.1\n"
    "  repair FILE                   mend a data file's header, rebuild its keys\n"
    "  adopt [DIR]                   give a single-file installation (KTT.DAT)\n"
    "                                the DATAPRO.DAT that uplift67 needs\n"
    "\n"
    "'ktfile COMMAND --help' describes each. Exit status: 0 all is well, 1 a\n"
    "fault was found or a file could not be read, 2 usage error.\n";

}  // namespace

int run_ktfile(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
  if (argv.empty()) return err << help_text, exit_usage;
  const std::string& command = argv[0];
  if (command == "--help" || command == "-h" || command == "help") return out << help_text, exit_ok;
  if (command == "--version") return out << "ktfile 2.1\n", exit_ok;
  using Run = int (*)(const std::vector<std::string>&, std::ostream&, std::ostream&);
  static const std::map<std::string, Run> commands = {
      {"schema", run_schema}, {"records", run_records}, {"keys", run_keys},
      {"verify", run_verify}, {"check", run_check},     {"export", run_export},
      {"repair", run_repair}, {"adopt", run_adopt},
  };
  auto it = commands.find(command);
  if (it == commands.end()) return err << "ktfile: unknown command '" << command << "'\n\n" << help_text, exit_usage;
  int code = it->second(std::vector<std::string>(argv.begin() + 1, argv.end()), out, err);
  // A file the system would not let us read makes what was shown unsure,
  // whatever the command found in the rest.
  if (const std::string failed = take_system_failure(); !failed.empty() && code != exit_usage) {
    out.flush();
    err << "ktfile " << command << ": " << failed << (code == exit_ok ? "; what is shown above may be incomplete\n" : "\n");
    code = exit_fault;
  }
  return code;
}

}  // namespace kt::ktfile
