// Naming the files on ktfile's command line: a path splits into the
// installation's directory (where the session works) and the DOS name of the
// file in it; a directory holds the installation's data files.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/ktfile/schema.h"
#include "tools/ktfile/session.h"

namespace kt::ktfile {

struct PathParts {
  std::string dir;   // "" for the current directory
  std::string name;  // the last component
};
PathParts split_path(const std::string& path);
// The path made absolute: the sessions change the current directory, so a
// relative name given on the command line is resolved before the first one.
std::string absolute_path(const std::string& path);

// A data file named on the command line, with the session it is read in.
struct Target {
  std::unique_ptr<Session> session;
  std::optional<Schema> schema;
  std::string error;  // why there is no schema: "PATH: what is wrong"
};
Target open_target(const std::string& path);

// The data files of an installation directory (every *.DAT, any letter
// case), in name order, as names in that directory.
std::vector<std::string> data_files_in(const std::string& dir);

bool is_directory(const std::string& path);

}  // namespace kt::ktfile
