/*
 * Sorts a subcommand's arguments in one pass into flags, valued options and plain arguments, and
 * prints usage errors. Parsing goes on after a fault and error_ keeps the first message, so a
 * later --help is still noticed; run_export asks help() before ok() for that reason.
 */
#include "tools/ktfile/cli.h"

namespace kt::ktfile {

Args::Args(const std::vector<std::string>& argv, std::set<std::string> flags, std::set<std::string> valued) {
  bool options_end = false;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    if (options_end || a.size() < 2 || a[0] != '-') {
      plain_.push_back(a);
      continue;
    }
    if (a == "--") {
      options_end = true;
      continue;
    }
    if (a == "--help" || a == "-h") {
      help_ = true;
      continue;
    }
    std::string name = a, value;
    bool inline_value = false;
    if (auto eq = a.find('='); eq != std::string::npos && a.rfind("--", 0) == 0) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      inline_value = true;
    }
    // A flag given as "--flag=x" fails this test and, unless it is also in `valued`, is reported
    // as an unknown option.
    if (flags.count(name) && !inline_value) {
      flags_.insert(name);
    } else if (valued.count(name)) {
      if (!inline_value) {
        if (i + 1 >= argv.size()) {
          if (error_.empty()) error_ = name + " needs a value";
          continue;
        }
        // The next argument is taken whatever it looks like, even "--" or "--help".
        value = argv[++i];
      }
      values_[name] = value;
    } else if (error_.empty()) {
      error_ = "unknown option " + a;
    }
  }
}

std::string Args::value(const std::string& option, const std::string& fallback) const {
  auto it = values_.find(option);
  return it == values_.end() ? fallback : it->second;
}

int usage_error(std::ostream& err, const std::string& command, const std::string& error, const std::string& usage) {
  err << "ktfile " << command << ": " << error << "\nusage: " << usage << "\nTry 'ktfile " << command
      << " --help'.\n";
  return exit_usage;
}

}  // namespace kt::ktfile
