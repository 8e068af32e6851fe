// The header of a data file read at open, with the handling of a file found
// in use: its header's in-use bit set, or a nonzero recovery marker (left by
// a program that was interrupted).
//
// OPEN repairs such a file at once: when a ".LOG" beside it names a main log
// that still exists, the transaction is rolled back first; then the in-use
// bit and the recovery marker are cleared on disk. Every other open waits in
// steps of about a second until the mark goes, showing the stop prompt when
// Ctrl-Break is pressed and, from the second second on, a note on the
// terminal's last line naming the file. When no key can come any more (the
// keys came from a pipe that has ended) nobody can press Ctrl-Break: the wait
// then ends the program as Esc at the stop prompt does (exit code 70), after
// saying on standard error which file is in use.
#pragma once

#include <array>
#include <cstdint>

#include "files/file_var.h"
#include "files/io.h"
#include "files/lock.h"
#include "files/log.h"

namespace kt::files {

class HeaderAtOpen {
 public:
  HeaderAtOpen(Core& core, FileIo& io, TransactionLog& log) : core_(core), io_(io), log_(log), lock_(core) {}

  // What an open does with a file found in use: repairs it (the explicit
  // OPEN), waits for the mark to go (every other open), or takes the header
  // as it is (a look that changes nothing: the conversion's own open
  // repairs the file later).
  enum class Marked { repair, wait, accept };
  // Reads the header of the data file open at file.fcb.handle (path in
  // file.fcb.path). Returns 0 with the header in `out`, or 36 "INVALID DATA
  // FILE" (short header, bad signature) or 47 (the scrambling bits differ
  // from the declaration's); both halt.
  int read(FileVar& file, Marked marked, DataHeader& out);

 private:
  using Raw = std::array<std::uint8_t, DataHeader::size>;
  int read_raw(FileVar& file, Raw& raw);
  // False when the file must be waited for (its log is held elsewhere).
  bool repair(FileVar& file, Raw& raw);
  void wait(FileVar& file, int seconds);
  [[noreturn]] void end_unattended(const FileVar& file);
  void note(const std::string& text);

  Core& core_;
  FileIo& io_;
  TransactionLog& log_;
  HeaderLock lock_;
};

}  // namespace kt::files
