// ktfile: look inside, verify and export the files of a KINTALLY installation.
#include <iostream>
#include <string>
#include <vector>

#include "tools/ktfile/cli.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  return kt::ktfile::run_ktfile(args, std::cout, std::cerr);
}
