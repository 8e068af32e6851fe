// The files that make up one data file on disk: the data file, its key and
// index files in numbering order, and its memo file.
#pragma once

#include <string>
#include <vector>

#include "files/declaration.h"

namespace kt::files {

struct Component {
  std::string path;
  bool index = false;  // an index file exists only once BUILD has made it
  bool memo = false;
};

// The components of a file of this declaration whose data file is
// `data_path` (a name or a path with its extension).
std::vector<Component> components_of(const FileDecl& decl, const std::string& data_path);

}  // namespace kt::files
