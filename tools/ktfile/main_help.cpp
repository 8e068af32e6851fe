// ktfile's own command line: the subcommand, --help and --version.
#include <cmath>
#include <map>

#include "tools/ktfile/cli.h"
#include "tools/ktfile/session.h"

namespace kt::ktfile {

namespace {

// Runs one ktfile command. take_wait first removes --wait from the arguments, then run_ktfile
// answers help and version itself or finds the command's handler in a table. The lock wait must be
// set before the handler runs, and the locks are released once it has returned or was refused. A
// system failure noted on the way can still change the exit code at the end.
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
    "Every command holds the installation's lock shared while it reads: it\n"
    "does not read while UPLIFT67 or UPLIFT60 converts there, and no conversion\n"
    "starts while it reads. --wait SECONDS (with any command) waits up to that\n"
    "long for a running conversion to end.\n"
    "\n"
    "'ktfile COMMAND --help' describes each. Exit status: 0 all is well, 1 a\n"
    "fault was found or a file could not be read, 2 usage error, 75 a\n"
    "conversion is running in the installation (try again later).\n";

// Takes --wait SECONDS (or --wait=SECONDS) out of the command line, before
// "--": the milliseconds, 0 without it; "" or what is wrong with it.
std::string take_wait(std::vector<std::string>& argv, long& wait_ms) {
  wait_ms = 0;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    // What follows "--" is left to the command, even if it reads "--wait".
    if (argv[i] == "--") break;
    std::string value;
    if (argv[i] == "--wait") {
      if (i + 1 >= argv.size()) return "--wait needs a value";
      value = argv[i + 1];
      argv.erase(argv.begin() + static_cast<long>(i), argv.begin() + static_cast<long>(i) + 2);
    } else if (argv[i].rfind("--wait=", 0) == 0) {
      value = argv[i].substr(7);
      argv.erase(argv.begin() + static_cast<long>(i));
    } else {
      continue;
    }
    // The erase moved the next argument into this place, so the index steps back to look at it. At
    // 0 it wraps around, which is defined for an unsigned type, and the loop's ++i brings it back
    // to 0.
    --i;
    double seconds = -1;
    std::size_t used = 0;
    try {
      // std::stod stops at the first character it cannot use: for "5s" it gives 5 with `used` at
      // 1, which the length test below turns down. It throws when there is no number or the number
      // is out of range.
      seconds = std::stod(value, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    // std::stod also accepts "inf" and "nan", hence the isfinite test. The limit of 365 days keeps
    // the milliseconds at 31536000000 or less.
    if (used == 0 || used != value.size() || !std::isfinite(seconds) || seconds < 0 || seconds > 86400.0 * 365)
      return "--wait needs a number of seconds, not '" + value + "'";
    // "0.25" gives 250. If the option is repeated, the last one counts, though each must be valid.
    wait_ms = std::lround(seconds * 1000);
  }
  return "";
}

}  // namespace

int run_ktfile(const std::vector<std::string>& argv_in, std::ostream& out, std::ostream& err) {
  std::vector<std::string> argv = argv_in;
  long wait_ms = 0;
  if (std::string wrong = take_wait(argv, wait_ms); !wrong.empty())
    return err << "ktfile: " << wrong << "\n", exit_usage;
  // Tested after --wait is taken out, so "ktfile --wait 5" alone also ends here with the usage.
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
  set_lock_wait(wait_ms, &err);
  int code;
  try {
    // The handler gets the arguments without the command's name; a --help after the command is
    // left to it.
    code = it->second(std::vector<std::string>(argv.begin() + 1, argv.end()), out, err);
  } catch (const InstallationRefused& e) {
    release_installation_locks();
    // The result is dropped, so that the refusal is the one message shown.
    take_system_failure();
    out.flush();
    err << e.message << "\n";
    return e.busy ? exit_busy : exit_fault;
  }
  release_installation_locks();
  // A file the system would not let us read makes what was shown unsure,
  // whatever the command found in the rest.
  if (const std::string failed = take_system_failure(); !failed.empty() && code != exit_usage) {
    // Flushed first, so that the message comes after the output it speaks of when both go to the
    // same place.
    out.flush();
    err << "ktfile " << command << ": " << failed << (code == exit_ok ? "; what is shown above may be incomplete\n" : "\n");
    // Replaces even a success. A usage error keeps its own code and never gets here.
    code = exit_fault;
  }
  return code;
}

}  // namespace kt::ktfile
