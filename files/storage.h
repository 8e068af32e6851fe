// What the file statements, the key engine and the memo I/O share below
// them: the open-file table, the low-level I/O over it and the node I/O of
// the key files. It is made first, so that the key engine and the memo I/O
// can be made over it and handed to the Engine.
#pragma once

#include "files/io.h"
#include "files/key_file.h"
#include "files/open_files.h"
#include "runtime/core/core.h"

namespace kt::files {

struct Storage {
  explicit Storage(Core& core) : io(core, table), key_files(io) {}
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;

  OpenFileTable table;
  FileIo io;
  KeyFiles key_files;
};

}  // namespace kt::files
