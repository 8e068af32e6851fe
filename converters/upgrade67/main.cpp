// uplift67: converts the KINTALLY installation in the current directory from
// file version 6.x to 7.x.
#include <cstring>
#include <iostream>

#include "converters/upgrade67/uplift67.h"

namespace {

constexpr const char* usage =
    "Usage: uplift67\n"
    "Converts the KINTALLY files in the current directory from version 6.x to 7.x:\n"
    "PROFILE.DAT, DATAPRO.DAT and every census data file DATAPRO.DAT lists.\n"
    "Start it in the directory that holds the files. Enter converts, Esc leaves\n"
    "without touching a file. Keys may come from a pipe (CR is Enter, the end of\n"
    "the input is Esc).\n"
    "Exit codes: 0 done or left, 70 stopped with Ctrl+C, 255 stopped by an error\n"
    "(the message is also appended to VORDANE.DMP).\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << usage;
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::cout << "uplift67 (VORDANE Version 2.1 Release 2108)\n";
      return 0;
    }
  }
  auto platform = kt::platform::Platform::terminal();
  kt::upgrade67::Uplift67 program(*platform);
  return program.run();
}
