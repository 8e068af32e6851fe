/*
 * Gathers the file names a conversion is going to touch and finds the first one occupied by
 * something other than a regular file. One declaration is expanded into its names, these are
 * joined for the items with work left, and the list is then looked up in order. The list may hold
 * a name twice, as both layouts add the same .LOG name; that costs only a repeated lookup.
 */
#include "converters/common/name_checks.h"

#include "files/components.h"
#include "files/file_name.h"
#include "files/key_file.h"
#include "keys/rebuild.h"

namespace kt::converters {

std::vector<std::string> names_of_file(const files::FileDecl& decl, const std::string& data_name) {
  const std::string data = files::names::with_default_extension(data_name);
  std::vector<std::string> names;
  for (const files::Component& c : files::components_of(decl, data)) names.push_back(c.path);
  names.push_back(files::names::replace_extension(data, ".LOG"));
  return names;
}

std::vector<std::string> names_a_run_meets(const OrderOfWork& order, const RunState& state,
                                           const std::vector<std::string>& also) {
  std::vector<std::string> names;
  auto add = [&](const std::vector<std::string>& more) { names.insert(names.end(), more.begin(), more.end()); };
  // Index i means the same file in both lists; a shorter state leaves the remaining items out.
  for (std::size_t i = 0; i < order.size() && i < state.files.size(); ++i) {
    const Step step = state.files[i].step;
    if (step == Step::converted || step == Step::skip || step == Step::missing) continue;
    const WorkItem& item = order[i];
    const std::string own = data_name(item);
    add(names_of_file(*item.old_decl, own));
    add(names_of_file(*item.new_decl, own));
    // One run file name for each key of the new layout: three keys add names for k = 0, 1 and 2.
    for (std::size_t k = 0; k < item.new_decl->keys.size(); ++k)
      names.push_back(keys::run_file_path(files::KeyFiles::path_for(own, *item.new_decl, k)));
    names.push_back(files::names::replace_extension(own, ".KTP"));
    names.push_back(files::names::replace_extension(own, ".BLD"));
    add(names_of_file(*item.old_decl, item.temporary));
  }
  add(also);
  return names;
}

Finding entries_in_the_way(platform::DosFiles& dos, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    std::string found = dos.what_is_at(name);
    if (found.empty()) continue;
    const std::string path = dos.qualify(name);
    // The code 5 returned below cannot tell a link from a directory, so the description is kept
    // here.
    dos.note_refusal(path, std::move(found));
    return {platform::dos_error::access_denied, path};
  }
  return {};
}

}  // namespace kt::converters
