// The open-file table: every DOS file the engine holds open, with its full
// path, the declaration it belongs to and the context that opened it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/core.h"

namespace kt::files {

class FileVar;

enum class OpenKind { data, key, index, memo, log, other };

struct OpenFile {
  int handle = -1;
  std::string path;           // full path as qualified at open
  OpenKind kind = OpenKind::other;
  FileVar* owner = nullptr;   // the declaration the file belongs to
  std::string context;        // the procedure context that opened it
};

class OpenFileTable {
 public:
  // Enters a file; false when the path is already there (the caller reports 51).
  bool enter(OpenFile entry);
  // Removes the entry of this handle, if any.
  void remove(int handle);
  bool contains_path(std::string_view path) const;
  const OpenFile* find_path(std::string_view path) const;
  const OpenFile* find_handle(int handle) const;
  // The path of a handle, or `default_text` when the handle is not in the table.
  std::string path_of(int handle, std::string_view default_text) const;
  const std::vector<OpenFile>& entries() const { return entries_; }
  // Lines of the dump report's open-file listing.
  std::vector<OpenFileLine> listing() const;

 private:
  std::vector<OpenFile> entries_;
};

}  // namespace kt::files
