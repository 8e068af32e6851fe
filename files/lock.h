// The header lock: the DOS lock on byte 0 (length 1) of a data file, held
// while this program reads or rewrites a header that another program may be
// writing.
#pragma once

#include <cstdint>

#include "files/file_var.h"
#include "runtime/core/core.h"

namespace kt::files {

class HeaderLock {
 public:
  explicit HeaderLock(Core& core) : core_(core) {}

  // Takes the lock of the file: counts as taken when this program holds it
  // already or the file is open read-only. A range locked by another program
  // is asked for again at once until it is granted (Ctrl-Break is polled
  // between rounds of tries); where DOS cannot lock at all the header is used
  // as if locked, without remembering a lock.
  void take(Fcb& fcb);
  // Gives the lock back when this program holds it and the file is not
  // read-only.
  void release(Fcb& fcb);

  // One lock of byte 0 tried up to `tries` times in a row while another
  // program holds it: 1 granted, 0 still refused, -1 no lock possible here.
  int try_lock(int handle, int tries);
  void unlock(int handle);

 private:
  Core& core_;
};

}  // namespace kt::files
