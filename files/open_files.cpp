/*
 * Keeps the open DOS files as a plain list and searches it from the front by path or by handle. A
 * path that is already listed is refused on entry, so a path stands there once at most. Paths are
 * compared character for character, so callers must enter them in one spelling.
 */
#include "files/open_files.h"

#include <algorithm>

#include "files/file_var.h"

namespace kt::files {

bool OpenFileTable::enter(OpenFile entry) {
  if (contains_path(entry.path)) return false;
  entries_.push_back(std::move(entry));
  return true;
}

void OpenFileTable::remove(int handle) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const OpenFile& e) { return e.handle == handle; });
  if (it != entries_.end()) entries_.erase(it);
}

bool OpenFileTable::contains_path(std::string_view path) const { return find_path(path) != nullptr; }

// The pointer leads into the vector and holds only until the next enter or remove.
const OpenFile* OpenFileTable::find_path(std::string_view path) const {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const OpenFile& e) { return e.path == path; });
  return it == entries_.end() ? nullptr : &*it;
}

const OpenFile* OpenFileTable::find_handle(int handle) const {
  // A negative handle means no file and must not match an entry that kept the default of -1.
  if (handle < 0) return nullptr;
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const OpenFile& e) { return e.handle == handle; });
  return it == entries_.end() ? nullptr : &*it;
}

std::string OpenFileTable::path_of(int handle, std::string_view default_text) const {
  const OpenFile* e = find_handle(handle);
  return e ? e->path : std::string(default_text);
}

namespace {
const char* kind_name(OpenKind k) {
  switch (k) {
    case OpenKind::data: return "FILE";
    case OpenKind::key: return "KEY";
    case OpenKind::index: return "INDX";
    case OpenKind::memo: return "MEMO";
    case OpenKind::log: return "DOS";
    case OpenKind::other: break;
  }
  return "OTHR";
}
}  // namespace

std::vector<OpenFileLine> OpenFileTable::listing() const {
  std::vector<OpenFileLine> lines;
  for (const auto& e : entries_) {
    std::string flags = "   ";
    if (e.kind == OpenKind::data && e.owner) {
      const Fcb& f = e.owner->fcb;
      // An open, read-only file without a lock shows as "O R".
      flags[0] = f.mode == open_mode::closed ? 'C' : f.is_open() ? 'O' : ' ';
      flags[1] = f.holds_lock ? 'L' : ' ';
      flags[2] = f.is_read_only() ? 'R' : ' ';
    }
    lines.push_back({e.handle, kind_name(e.kind), flags, e.path});
  }
  return lines;
}

}  // namespace kt::files
