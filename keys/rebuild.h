// Rebuilding one key file of an open data file from its records: the key file
// is closed, written afresh as a packed tree of the entries of every live
// record (in entry order, sorted in memory or through runs), and opened again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "files/file_var.h"
#include "files/key_file.h"
#include "keys/build_progress.h"
#include "keys/build_report.h"
#include "keys/build_sort.h"
#include "keys/key_value.h"

namespace kt::keys {

struct RebuildLimits {
  std::size_t work_list = work_list_ceiling;  // entries held before a run is written
  std::size_t merge_budget = 1 << 20;         // bytes of run buffers during the merge
};

struct RebuildResult {
  bool failed = false;      // the rebuild failed with `code`; BUILD halts
  int code = 0;             // otherwise the reopening's error state
  bool duplicates = false;  // a duplicate of a unique key was reported
  std::size_t runs = 0;     // runs written to the run file
};

// Rebuilds key or index k (counted from 0 among the file's keys and indexes)
// of the open data file `file`. Duplicates of a unique key go to `report`.
// On a failure the new key file, the run file and the report are closed, the
// run file is deleted, and the key file stays as far as it was written.
RebuildResult rebuild_key(files::KeyFiles& key_files, const KeyCoder& coder, files::FileVar& file,
                          std::size_t k, DuplicatesReport& report, const RebuildLimits& limits = {},
                          BuildTicker* ticker = nullptr);

}  // namespace kt::keys
