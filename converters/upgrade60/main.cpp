// uplift60: converts the census data files of the KINTALLY installation in
// the current directory from before version 6.0 to version 6.
#include <cstring>
#include <iostream>

#include "converters/upgrade60/uplift60.h"

namespace {

constexpr const char* usage =
    "Usage: uplift60\n"
    "Converts the census data files in the current directory from before version\n"
    "6.0 to version 6: every file DATAPRO.DAT lists (answer YES, for version 5.0\n"
    "and later), or the single file KTT.DAT (answer NO, for older installations).\n"
    "Start it in the directory that holds the files. Y or N chooses, Ctrl+Enter\n"
    "converts, Esc leaves without touching a file. Keys may come from a pipe (LF\n"
    "is Ctrl+Enter, CR is Enter, the end of the input is Esc).\n"
    "Then run uplift67 to take the installation on to version 7.\n"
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
      std::cout << "uplift60 (VORDANE Version 2.1 Release 2107)\n";
      return 0;
    }
  }
  auto platform = kt::platform::Platform::terminal();
  kt::upgrade60::Uplift60 program(*platform);
  return program.run();
}
