/*
 * Moves memo text between a file variable's buffer and its memo file, and turns a nonzero result
 * into a halt, so callers get no error code.
 */
#include "files/memo_engine.h"

#include <string_view>

#include "files/memo_file.h"

namespace kt::files {
namespace {

std::string_view statement_text(std::uint8_t op_code) {
  switch (op_code) {
    case op::add: return "ERROR IN ADD";
    case op::append: return "ERROR IN APPEND";
    default: return "ERROR IN NEXT";
  }
}

}  // namespace

void MemoFiles::read_memo(FileVar& file) {
  int r = files::read_memo(io_.dos(), file.memo_control.handle, file.fcb.prefix_status, file.fcb.prefix_link,
                           file.memo);
  if (r != 0) fail(file, r);
}

void MemoFiles::write_memo(FileVar& file) {
  std::uint32_t link = 0;
  int r = files::write_memo(io_.dos(), file.memo_control.handle, file.memo_control.header, file.memo, link);
  if (r != 0) fail(file, r);
  // Reached only after a successful write, so a failure leaves the old link. A memo of spaces
  // alone gives link 0.
  file.fcb.prefix_link = link;
}

void MemoFiles::fail(const FileVar& file, int result) {
  int handle = file.memo_control.handle;
  std::string_view text = statement_text(file.fcb.op);
  // DOS failures go to FileIo; other results are reported as memo_invalid.
  if (result == memo_dos_failure) io_.fail(handle, text);
  io_.core().set_error(memo_invalid);
  io_.core().halt(io_.table().path_of(handle, text), memo_invalid);
}

}  // namespace kt::files
