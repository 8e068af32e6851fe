// uplift67: converts the KINTALLY installation in the current directory from
// file version 6.x to 7.x.
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "converters/common/installation_lock.h"
#include "converters/upgrade67/uplift67.h"

namespace {

constexpr const char* usage =
    "Usage: uplift67\n"
    "Converts the KINTALLY files in the current directory from version 6.x to 7.x:\n"
    "PROFILE.DAT, DATAPRO.DAT and every census data file DATAPRO.DAT lists.\n"
    "Start it in the directory that holds the files. Enter converts, Esc leaves\n"
    "without touching a file. Keys may come from a pipe (CR is Enter, the end of\n"
    "the input is Esc).\n"
    "A run stopped at any moment is finished by running uplift67 again; one run\n"
    "at a time works in a directory (a second one ends at once with exit code 255).\n"
    "\n"
    "  --skip-missing  convert even when DATAPRO.DAT lists census files that are\n"
    "                  gone: they stay listed, are not created, and are named at the end\n"
    "\n"
    "Exit codes: 0 done or left, 70 stopped with Ctrl+C, 255 stopped by an error\n"
    "(the message is also appended to VORDANE.DMP).\n";

}  // namespace

int main(int argc, char** argv) {
  bool skip_missing = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--skip-missing") == 0) {
      skip_missing = true;
      continue;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << usage;
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::cout << "uplift67 (VORDANE Version 2.1 Release 2108)\n";
      return 0;
    }
  }
  // One run at a time in the installation, from before the first screen to the exit.
  kt::converters::InstallationLock lock;
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  const std::string here = ec ? std::string(".") : cwd.native();
  if (!lock.acquire(here, kt::converters::InstallationLock::Use::convert, "uplift67")) {
    std::cerr << lock.message() << '\n';
    return 255;
  }
  if (!lock.warning().empty()) std::cerr << lock.warning() << '\n';
  auto platform = kt::platform::Platform::terminal();
  kt::upgrade67::Uplift67 program(*platform);
  program.skip_missing = skip_missing;
  const int code = program.run();
  program.safe.report(code, std::cout, std::cerr);
  return code;
}
