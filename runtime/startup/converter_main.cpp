/*
 * Takes a converter from its arguments to its exit code. The options, the change of directory, the
 * before_start hook, the terminal check and the environment settings come first, and each can end
 * the run before the platform is created. Only then is the program called with the platform and
 * the options. Relative paths used after the change of directory refer to the --dir directory.
 */
#include "runtime/startup/converter_main.h"

#include <cstdlib>
#include <fstream>
#include <iostream>

namespace kt::startup {

// A path that cannot be opened is not reported: writing to the failed stream has no effect.
void write_fault_counts(const platform::FileFaults& faults, const char* path) {
  std::ofstream out(path);
  // Relies on `count` standing after the last real service and on the values running from 0
  // without gaps.
  for (int s = 0; s < static_cast<int>(platform::FileService::count); ++s)
  {
    const auto service = static_cast<platform::FileService>(s);
    out << platform::service_name(service) << ' ' << faults.calls(service) << '\n';
  }
  for (const auto& f : faults.injected())
    out << "failed " << platform::service_name(f.service) << ' ' << f.call << ' ' << f.path << '\n';
}

int converter_main(int argc, char** argv, const ProgramDescription& description, const MainSettings& settings,
                   const std::function<int(platform::Platform&, const OwnOptions&)>& program) {
  // With argc 0 both ends of the range are equal, so argv[0] is skipped only when it exists.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const OwnOptionsResult own = read_own_options(args, description, std::cout, std::cerr);
  if (own.exit_code) return *own.exit_code;
  if (!enter_directory(own.options, description, std::cerr)) return usage_exit_code;
  // Calling an empty std::function would throw, hence the outer test.
  if (settings.before_start)
    if (const std::optional<int> end = settings.before_start()) return *end;

  // Keys from a terminal that cannot show the screens would answer them blind.
  if (const std::string why = platform::terminal_problem(); !why.empty()) {
    std::cerr << description.name << ": " << why << ", so the screens cannot be shown.\n"
              << "Run it in a terminal such as xterm or tmux, or send the keys from a pipe: printf '\\r' | "
              << description.name << "\n";
    return usage_exit_code;
  }

  // Declared before the platform, as is the recorder, so that both are destroyed after it: the
  // platform is handed their addresses below.
  std::optional<platform::FileFaults> faults;
  if (settings.faults_from_environment) {
    const char* spec = std::getenv("KT_FILE_FAULTS");
    // An unset variable is passed as an empty specification; an empty result means that the text
    // was refused.
    faults = platform::FileFaults::from_spec(spec ? spec : "");
    if (!faults) {
      std::cerr << description.name << ": KT_FILE_FAULTS is not of the form SERVICE:N:ERRNO;...\n";
      return usage_exit_code;
    }
  }
  // KT_FILE_TRACE names the file that receives the record of every change
  // to the files (see platform::FileRecorder).
  std::optional<platform::FileRecorder> recorder;
  // The trace depends on the same setting as the faults; without it the variable is ignored.
  if (const char* trace = std::getenv("KT_FILE_TRACE"); settings.faults_from_environment && trace != nullptr) {
    recorder.emplace(trace);
    if (!recorder->ok()) {
      std::cerr << description.name << ": cannot write the record KT_FILE_TRACE names: " << trace << "\n";
      return usage_exit_code;
    }
  }
  auto platform = platform::Platform::terminal();
  if (faults) platform->files.set_faults(&*faults);
  if (recorder) platform->files.set_recorder(&*recorder);
  const int code = program(*platform, own.options);
  if (faults) {
    // The faults are detached once the program has returned, so later file calls through the
    // platform are not given to them.
    platform->files.set_faults(nullptr);
    if (const char* counts = std::getenv("KT_FILE_FAULT_COUNTS")) write_fault_counts(*faults, counts);
  }
  return code;
}

}  // namespace kt::startup
