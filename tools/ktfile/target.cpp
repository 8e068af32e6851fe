/*
 * Turns a path into a session and the schema read through it, and lists the data files of a
 * directory. open_target makes the path absolute, splits it, enters the directory by constructing
 * a Session, then reads the schema by bare name. Relative paths must be resolved before the first
 * Session exists, because its constructor changes the current directory.
 */
#include "tools/ktfile/target.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace kt::ktfile {

std::string absolute_path(const std::string& path) {
  std::error_code ec;
  auto a = std::filesystem::absolute(path, ec);
  return ec ? path : a.lexically_normal().string();
}

PathParts split_path(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {"", path};
  // "/A.DAT" gives "/" and "A.DAT"; an empty directory part would mean the current directory
  // instead of the root.
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

Target open_target(const std::string& path) {
  Target t;
  PathParts p = split_path(absolute_path(path));
  try {
    t.session = std::make_unique<Session>(p.dir);
  } catch (const std::runtime_error& e) {
    t.error = e.what();
    return t;
  }
  std::string why;
  t.schema = read_schema(t.session->dos(), p.name, why);
  // The session stays set here, while a failed Session constructor leaves it null.
  if (!t.schema) t.error = path + ": " + why;
  return t;
}

std::vector<std::string> data_files_in(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir.empty() ? "." : dir, ec)) {
    if (!e.is_regular_file(ec)) continue;
    std::string name = e.path().filename().string();
    std::string upper = name;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper.size() > 4 && upper.compare(upper.size() - 4, 4, ".DAT") == 0) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool is_directory(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

}  // namespace kt::ktfile
