// Rebuilding key files of an open data file from its records: each key file
// is closed, written afresh as a packed tree of the entries of every live
// record (in entry order, sorted in memory or through runs), and opened again.
// The keys of one BUILD share one pass over the data file and are written on
// threads of their own, to the same bytes as one key after the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "files/file_var.h"
#include "files/key_file.h"
#include "keys/build_progress.h"
#include "keys/build_report.h"
#include "keys/build_sort.h"
#include "keys/key_value.h"

namespace kt::keys {

struct RebuildLimits {
  std::size_t work_list = work_list_ceiling;  // entries a key holds before a run is written
  std::size_t merge_budget = 1 << 20;         // bytes of a key's run buffers during the merge
  WorkListSort sort = radix_order;            // how a work list is put in order
};

struct RebuildResult {
  bool failed = false;      // the rebuild failed with `code`; BUILD halts
  int code = 0;             // otherwise the reopening's error state
  platform::DosFiles::Failure why;  // when failed: the request that failed (none: error 0)
  bool duplicates = false;  // a duplicate of a unique key was reported
  std::size_t runs = 0;     // runs written to the run file
};

// The run file of a key file, beside it: the extension's K or I becomes W
// (CENSUS.K01: CENSUS.W01), so each key of a file has its own.
std::string run_file_path(const std::string& key_path);

// Rebuilds the keys and indexes `ks` (numbers counted from 0 among the file's
// keys and indexes, ascending) of the open data file `file`, on up to
// `threads` threads; on one, every request comes in the same order in every
// run. What can be seen afterwards is what rebuilding them one after the
// other gives: the key files created in that order, the duplicates of unique
// keys reported to `report` key after key, and the rebuild stops at the
// first key in that order that fails. The results run up to and including
// that key (its result `failed`, with the code and the request that failed,
// on whichever thread it was). A failure a person can mend is put to the
// program's critical-error handler on the calling thread, on any number of
// threads alike; an Abort there ends the program (the handler's exception
// thrown again) once every thread of the rebuild has stopped. The keys before it are
// complete and open again; its own key file and those after it are closed,
// untouched or written as far as they got. Run files are deleted in every case.
std::vector<RebuildResult> rebuild_keys(files::KeyFiles& key_files, const KeyCoder& coder, files::FileVar& file,
                                        std::span<const std::size_t> ks, DuplicatesReport& report,
                                        const RebuildLimits& limits, unsigned threads,
                                        BuildTicker* ticker = nullptr);

// Rebuilds key or index k of the open data file on the calling thread.
RebuildResult rebuild_key(files::KeyFiles& key_files, const KeyCoder& coder, files::FileVar& file,
                          std::size_t k, DuplicatesReport& report, const RebuildLimits& limits = {});

}  // namespace kt::keys
