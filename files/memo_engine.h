// The memo reading and writing of the file statements: NEXT reads the memo of
// every live record it returns, ADD and APPEND write the memo buffer before
// the record and put its first block into the record link. Failures halt:
// 60 "INVALID MEMO FILE" or the DOS error, naming the memo file.
//
// Made over the Storage (MemoFiles memos(storage.io)) and given to the Engine.
#pragma once

#include "files/io.h"
#include "files/memo_io.h"

namespace kt::files {

class MemoFiles : public MemoIo {
 public:
  explicit MemoFiles(FileIo& io) : io_(io) {}
  void read_memo(FileVar& file) override;
  void write_memo(FileVar& file) override;

 private:
  [[noreturn]] void fail(const FileVar& file, int result);
  FileIo& io_;
};

}  // namespace kt::files
