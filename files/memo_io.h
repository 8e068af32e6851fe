// The seam for memo texts: NEXT reads the memo of each live record it returns
// and ADD and APPEND write the memo buffer before the record. The memo file
// itself is created by CREATE (its 6-byte header) and opened and checked by
// OPEN; the reading and writing of memo blocks comes in through this
// interface, which the file engine is made with.
#pragma once

#include "files/file_var.h"

namespace kt::files {

class MemoIo {
 public:
  virtual ~MemoIo() = default;
  // Fills file.memo from the memo of the record just read (its prefix is in
  // fcb.prefix_status / fcb.prefix_link). Halts on a failure.
  virtual void read_memo(FileVar& file) = 0;
  // Writes file.memo as a new memo and sets fcb.prefix_link to its first
  // block (0 for an all-blank memo). Halts on a failure.
  virtual void write_memo(FileVar& file) = 0;
};

}  // namespace kt::files
