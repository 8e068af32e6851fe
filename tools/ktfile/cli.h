// The command line of one subcommand: options with and without values, and
// the plain arguments, checked against what the subcommand accepts. Exit
// codes of every subcommand: 0 all is well, 1 a fault was found (or a file
// could not be read), 2 a usage error, 75 a conversion is running there.
#pragma once

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace kt::ktfile {

inline constexpr int exit_ok = 0;
inline constexpr int exit_fault = 1;
inline constexpr int exit_usage = 2;
// A conversion runs in the installation: try again later (EX_TEMPFAIL).
inline constexpr int exit_busy = 75;

struct Usage {
  std::string error;  // "" when the command line is good
};

class Args {
 public:
  // `flags`: options without a value; `valued`: options that take one.
  Args(const std::vector<std::string>& argv, std::set<std::string> flags, std::set<std::string> valued);
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  bool help() const { return help_; }
  bool has(const std::string& option) const { return flags_.count(option) || values_.count(option); }
  std::string value(const std::string& option, const std::string& fallback = "") const;
  const std::vector<std::string>& plain() const { return plain_; }

 private:
  std::set<std::string> flags_;
  std::map<std::string, std::string> values_;
  std::vector<std::string> plain_;
  std::string error_;
  bool help_ = false;
};

// Prints "ktfile NAME: error" and the usage line; returns exit_usage.
int usage_error(std::ostream& err, const std::string& command, const std::string& error, const std::string& usage);

// The subcommands. `args` excludes the subcommand's name.
int run_schema(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int run_records(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int run_keys(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int run_verify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int run_check(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int run_export(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int run_repair(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int run_adopt(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The whole program: `argv` without the program name.
int run_ktfile(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err);

}  // namespace kt::ktfile
