// ktfile verify FILE... | DIR
#include "tools/ktfile/verify.h"

#include "tools/ktfile/cli.h"
#include "tools/ktfile/target.h"

namespace kt::ktfile {

namespace {

constexpr const char* verify_usage = "ktfile verify FILE... | DIR";
constexpr const char* verify_help =
    "usage: ktfile verify FILE... | DIR\n"
    "\n"
    "Checks data files and their memo and key files for damage, changing\n"
    "nothing. Given a directory, checks every data file (*.DAT) in it.\n"
    "\n"
    "  data file  the header against the descriptors and the file's length;\n"
    "             the deleted count; the free-record chain (every link in\n"
    "             range, each slot deleted, no loop); a file left in use,\n"
    "             interrupted or with a transaction log\n"
    "  memo file  every live record's memo chain and the chain of free\n"
    "             blocks (every block in the file, no loop, no block in two\n"
    "             chains)\n"
    "  key files  the header against the key and the file's length; each\n"
    "             B-tree rule: entry counts, links both ways along every level,\n"
    "             parents, each entry of a node above equal to its child's last\n"
    "             value, key order, depth, no node reached twice or not at all;\n"
    "             and the entries equal to those the live records give\n"
    "\n"
    "Each fault is one line on standard output: the path of the file it lies\n"
    "in and what is wrong. The installation's OPTIONS.CTL is applied to the\n"
    "key values as the programs apply it.\n"
    "\n"
    "Exit status: 0 no fault, 1 a fault was found, 2 usage error.\n";

void print_findings(const Findings& f, std::ostream& out) {
  for (const auto& x : f.listed()) out << x.path << ": " << x.what << "\n";
  for (const auto& [path, n] : f.unlisted()) out << path << ": " << n << " more faults not listed\n";
}

}  // namespace

// Gathers the faults of all the files in one Findings and prints them after the last file is done.
// Usage errors return before any session is made.
int run_verify(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
  Args a(argv, {}, {});
  if (a.help()) return out << verify_help, exit_ok;
  if (!a.ok()) return usage_error(err, "verify", a.error(), verify_usage);
  if (a.plain().empty()) return usage_error(err, "verify", "name data files or a directory", verify_usage);
  // A directory is accepted only on its own, because the code below picks one mode for the whole
  // command: "DIR A.DAT" is a usage error.
  if (a.plain().size() > 1)
    for (const auto& p : a.plain())
      if (is_directory(p)) return usage_error(err, "verify", "name one directory, or data files", verify_usage);

  Findings findings;
  std::size_t files = 0;
  // Counts the file before reading its schema, so one without a readable schema still shows in the
  // total. `shown` serves only that case; once there is a schema, the checks name the paths
  // themselves.
  auto one = [&](Session& session, const std::string& name, const std::string& shown) {
    ++files;
    std::string why;
    auto schema = read_schema(session.dos(), name, why);
    if (!schema) {
      findings.fault(shown, why);
      return;
    }
    verify_file(session.dos(), session.national(), *schema, findings);
  };
  try {
    std::vector<std::string> paths;
    // All paths are resolved before the first session. With "x/A.DAT y/B.DAT", entering x would
    // otherwise make the second path mean x/y/B.DAT.
    for (const auto& p : a.plain()) paths.push_back(absolute_path(p));
    if (paths.size() == 1 && is_directory(paths[0])) {
      const std::string dir = paths[0];
      auto names = data_files_in(dir);
      // One session serves the whole directory, so the options are loaded once for all its files.
      Session session(dir);
      for (const auto& name : names) one(session, name, session.dos().qualify(name));
    } else {
      for (std::size_t i = 0; i < paths.size(); ++i) {
        PathParts parts = split_path(paths[i]);
        // The session lives for one turn of the loop, so each file is read with the options loaded
        // for its own directory, and one session is closed before the next is made.
        Session session(parts.dir);
        one(session, parts.name, a.plain()[i]);
      }
    }
  } catch (const std::runtime_error& e) {
    // A directory that cannot be entered ends the run here, without printing the faults gathered
    // from earlier files.
    err << "ktfile verify: " << e.what() << "\n";
    return exit_fault;
  }
  print_findings(findings, out);
  out << files << (files == 1 ? " file" : " files") << " verified, " << findings.count()
      << (findings.count() == 1 ? " fault\n" : " faults\n");
  return findings.count() ? exit_fault : exit_ok;
}

}  // namespace kt::ktfile
