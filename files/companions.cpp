// REMOVE and RENAME: a data file together with its key, index and memo files.
#include "files/components.h"
#include "files/engine.h"
#include "files/file_name.h"

namespace kt::files {

std::vector<Component> components_of(const FileDecl& decl, const std::string& data_path) {
  std::vector<Component> list;
  list.push_back({data_path, false, false});
  for (std::size_t k = 0; k < decl.keys.size(); ++k)
    list.push_back({KeyFiles::path_for(data_path, decl, k), decl.keys[k].is_index(), false});
  if ((decl.attributes & fattr::memo) != 0) list.push_back({names::replace_extension(data_path, ".MEM"), false, true});
  return list;
}

std::string Engine::resolved(const std::string& path) {
  std::string q = core_.dos().qualify(path);
  return q.empty() ? path : q;
}

void Engine::REMOVE(FileVar& file) {
  core_.set_error(err::ok);
  if (file.fcb.is_open()) {
    core_.set_error(err::file_already_open);
    return;
  }
  std::string name = file_name(file);
  if (name.empty()) return;
  log_check(name);
  auto& dos = core_.dos();
  for (const auto& c : components_of(file.decl(), name)) {
    std::string path = resolved(c.path);
    if (table_.contains_path(path)) {
      core_.set_error(err::file_already_open);
      return;
    }
    if (dos.remove(path) != 0 && !c.index) {
      core_.set_error(dos.last_error());
      return;
    }
  }
}

std::string Engine::rename_target(const std::string& old_path, std::string_view new_name) {
  std::string target(new_name);
  while (!target.empty() && target.back() == ' ') target.pop_back();
  while (!target.empty() && target.front() == ' ') target.erase(target.begin());
  bool drive_only = target.size() == 2 && target[1] == ':';
  if (drive_only || (!target.empty() && core_.dos().is_directory(target))) {
    if (target.back() != '\\' && target.back() != '/') target += '\\';
    return target + names::last_component(old_path);
  }
  if (names::extension_of(target).empty()) target += names::extension_of(old_path);
  return target;
}

void Engine::RENAME(FileVar& file, std::string_view new_name) {
  core_.set_error(err::ok);
  if (file.fcb.is_open()) {
    core_.set_error(err::file_already_open);
    return;
  }
  std::string old_name = file_name(file);
  if (old_name.empty()) return;
  std::string target = rename_target(old_name, new_name);
  // Names on different drives (as written) are never moved between them.
  std::string written = names::with_default_extension(file.name());
  while (!written.empty() && written.front() == ' ') written.erase(written.begin());
  if (names::drive_of(written) != names::drive_of(target)) return;
  log_check(target);

  auto old_parts = components_of(file.decl(), old_name);
  auto new_parts = components_of(file.decl(), target);
  for (std::size_t i = 0; i < old_parts.size(); ++i) {
    log_check(old_parts[i].path);
    int code = move_component(resolved(old_parts[i].path), resolved(new_parts[i].path));
    if (code != 0 && !old_parts[i].index) {
      core_.set_error(code);
      return;
    }
  }
}

// One rename of the platform per component: it replaces any file at the new
// name at once and changes no attribute, so a stop at any moment leaves each
// component whole under one of its two names.
int Engine::move_component(const std::string& from, const std::string& to) {
  auto& dos = core_.dos();
  if (table_.contains_path(from) || table_.contains_path(to)) return err::file_already_open;
  if (from == to || dos.same_path(from, to)) return err::invalid_data;
  if (dos.rename_replacing(from, to) != 0) return dos.last_error();
  return 0;
}

}  // namespace kt::files
