// ktfile: look inside, verify and export the files of a KINTALLY installation.
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/terminal_text.h"

#include "runtime/startup/converter_main.h"
#include "tools/ktfile/cli.h"
#include "tools/ktfile/session.h"
#include "tools/ktfile/target.h"

#ifndef KT_FILE_FAULTS_BUILD
#define KT_FILE_FAULTS_BUILD 0
#endif

namespace {

// The reports meant for reading (schema, verify, check, the usage) name files
// and fields as the product's files hold them, in code page 437: they are
// written in the terminal's encoding. The data that records, keys and
// export write stays UTF-8 whatever the locale, and goes out as it is made.
int run(const std::vector<std::string>& args) {
  const bool report = args.empty() || args[0] == "schema" || args[0] == "verify" || args[0] == "check" ||
                      args[0].starts_with("-");
  if (!report) return kt::ktfile::run_ktfile(args, std::cout, std::cerr);
  std::ostringstream out, err;
  const int code = kt::ktfile::run_ktfile(args, out, err);
  std::cout << kt::platform::terminal_text(out.str()) << std::flush;
  std::cerr << kt::platform::terminal_text(err.str()) << std::flush;
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  if constexpr (KT_FILE_FAULTS_BUILD != 0) {
    // The fault-injecting test build: KT_FILE_FAULTS holds the faults and
    // KT_FILE_FAULT_COUNTS names the file that receives the calls made.
    const char* spec = std::getenv("KT_FILE_FAULTS");
    std::optional<kt::platform::FileFaults> faults = kt::platform::FileFaults::from_spec(spec ? spec : "");
    if (!faults) {
      std::cerr << "ktfile: KT_FILE_FAULTS is not of the form SERVICE:N:ERRNO;...\n";
      return kt::ktfile::exit_usage;
    }
    // Named before a session enters the installation's directory.
    const char* counts = std::getenv("KT_FILE_FAULT_COUNTS");
    const std::string counts_path = counts ? kt::ktfile::absolute_path(counts) : "";
    kt::ktfile::set_session_faults(&*faults);
    const int code = run(args);
    kt::ktfile::set_session_faults(nullptr);
    if (counts) kt::startup::write_fault_counts(*faults, counts_path.c_str());
    return code;
  }
  return run(args);
}
