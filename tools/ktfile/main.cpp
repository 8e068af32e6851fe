// ktfile: look inside, verify and export the files of a KINTALLY installation.
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "runtime/startup/converter_main.h"
#include "tools/ktfile/cli.h"
#include "tools/ktfile/session.h"
#include "tools/ktfile/target.h"

#ifndef KT_FILE_FAULTS_BUILD
#define KT_FILE_FAULTS_BUILD 0
#endif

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
    const int code = kt::ktfile::run_ktfile(args, std::cout, std::cerr);
    kt::ktfile::set_session_faults(nullptr);
    if (counts) kt::startup::write_fault_counts(*faults, counts_path.c_str());
    return code;
  }
  return kt::ktfile::run_ktfile(args, std::cout, std::cerr);
}
