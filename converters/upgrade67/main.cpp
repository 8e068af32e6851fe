// uplift67: converts the KINTALLY installation in the current directory from
// file version 6.x to 7.x.
#include <cstring>
#include <iostream>

#include "converters/upgrade67/uplift67.h"

namespace {

constexpr const char* usage =
    "Usage: uplift67 [--quiet]\n"
    "Converts the KINTALLY files in the current directory from version 6.x to 7.x:\n"
    "PROFILE.DAT, DATAPRO.DAT and every census data file DATAPRO.DAT lists.\n"
    "Start it in the directory that holds the files. Enter converts, Esc leaves\n"
    "without touching a file. Keys may come from a pipe (CR is Enter, the end of\n"
    "the input is Esc).\n"
    "Options: --quiet prints only errors, not what the run did.\n"
    "Exit codes: 0 done or left, 2 no terminal to show the screens in, 70 stopped\n"
    "with Ctrl+C, 255 stopped by an error (the message is also appended to\n"
    "VORDANE.DMP). See uplift67(1).\n";

}  // namespace

int main(int argc, char** argv) {
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quiet") == 0) {
      quiet = true;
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
  // Keys from a terminal that cannot show the screens would convert blind.
  if (const std::string why = kt::platform::terminal_problem(); !why.empty()) {
    std::cerr << "uplift67: " << why << ", so its screens cannot be shown.\n"
              << "Run it in a terminal such as xterm or tmux, or send the keys from a pipe: "
                 "printf '\\r' | uplift67\n";
    return 2;
  }
  auto platform = kt::platform::Platform::terminal();
  kt::upgrade67::Uplift67 program(*platform);
  program.quiet = quiet;
  return program.run();
}
