// BUILD: writes the key files of a data file afresh from its records, in one
// pass over the data file for all its keys, a sort per key and one sequential
// write of each tree, the keys on threads of their own. Values that a unique
// key holds twice are entered all the same and listed in the duplicates
// report beside the data file (".BLD").
#pragma once

#include <cstddef>
#include <vector>

#include "files/engine.h"
#include "files/file_var.h"
#include "keys/build_progress.h"
#include "keys/rebuild.h"

namespace kt::keys {

// Threads BUILD uses unless told otherwise: the environment variable
// KT_BUILD_THREADS when it holds a number from 1 up (1 makes every run issue
// the same requests in the same order, as fault-injecting tests need), else
// the machine's core count.
unsigned default_build_threads();

class Builder {
 public:
  explicit Builder(files::Engine& engine) : engine_(engine) {}

  // BUILD on a file: every key of the file in declaration order, indexes
  // skipped. Returns the error state: 0, 40 when duplicates were reported, or
  // what a key file's reopening left; halts on every other failure.
  int BUILD(files::FileVar& file);
  // BUILD on key or index k of the file (counted from 0 among its keys and
  // indexes): that one alone, index or not.
  int BUILD(files::FileVar& file, std::size_t k);

  // Work-list and merge sizes; the finished key files do not depend on them.
  RebuildLimits limits;
  // Most threads the key files are built on (no more are used than keys).
  unsigned threads = default_build_threads();
  // Told how far each BUILD has got (a progress display); empty by default.
  BuildProgressHook progress;

 private:
  int run(files::FileVar& file, const std::vector<std::size_t>& ks);
  void prepare(files::FileVar& file);

  files::Engine& engine_;
};

}  // namespace kt::keys
