// The transaction log as this system meets it: programs of the product group
// changes to several files into a transaction, with a main log naming every
// file that takes part and a per-file log (".LOG") beside each data file
// holding the bytes every write overwrote. This system starts no transaction;
// it refuses to create, remove or rename a file while a log exists, and rolls
// a transaction back when OPEN finds a data file left inside one.
//
// The logs hold full DOS paths ("C:\KT\CENSUS.DAT"). A logged path whose
// directory does not exist here is taken by its last component in the
// directory of the log that names it. A rollback never touches a file
// outside the directory of the data file whose open found the log: a main
// log naming one halts with 65 naming that log, before anything is changed.
// A main log recorded outside that directory is taken for one that is not
// there: it is never opened, and there is nothing to undo.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/io.h"
#include "files/key_file.h"
#include "files/lock.h"
#include "files/log_format.h"

namespace kt::files {

class TransactionLog {
 public:
  TransactionLog(Core& core, FileIo& io, KeyFiles& keys) : core_(core), io_(io), keys_(keys), lock_(core) {}
  TransactionLog(const TransactionLog&) = delete;
  TransactionLog& operator=(const TransactionLog&) = delete;

  bool active() const { return main_handle_ >= 0; }
  const std::string& path() const { return main_path_; }

  // The log check before CREATE, REMOVE, RENAME and BUILD: halts with 59
  // "LOGOUT ALREADY ACTIVE" while a log is active (text: the main log's
  // path) or when `path` with the extension ".LOG" exists (text: that path).
  void check(const std::string& path);

  // Rolls back the transaction of the per-file log `file_log`, whose first
  // bytes name the main log `recorded_main` (a DOS path without its drive).
  // Returns 0 (also when the main log is gone: nothing to do), or 59 when
  // the main log is held by another program (the caller waits). Failures
  // halt with 65 "UNABLE TO ROLLBACK TRANSACTION".
  int rollback(const std::string& recorded_main, const std::string& file_log);

  // What a per-file log that exists leads to, found without changing
  // anything: `held` when another program has it open (its transaction is
  // still going on); `stray` when it cannot be used (its head is cut short,
  // or its main log is not here: gone, a directory, or outside the data
  // file's directory); `unfinished` when its main log is here, so that a
  // rollback would undo the transaction; `unreadable` when it cannot be
  // opened for another reason (`error`: the DOS error). `recorded_main` is
  // the main log's path as the log records it (what rollback takes), `main`
  // where it is here.
  struct Found {
    enum class What { held, stray, unfinished, unreadable } what = What::stray;
    int error = 0;
    std::string recorded_main;
    std::string main;
  };
  Found find(const std::string& file_log);

  // The end of the program: at a normal end the log is ended (closed and
  // deleted with every per-file log); at a halt the main log is only closed,
  // so that an interrupted rollback can run again.
  void finish(bool halting);

 private:
  struct Entry {
    std::uint16_t number = 0;
    bool own_log = false;      // the file has its own per-file log (a data file)
    int file_handle = -1;
    int log_handle = -1;       // own_log only
    bool opened_here = false;  // the rollback opened the file itself
    bool data = false;         // its extension is ".DAT"
    std::string path;
    std::string log_path;
  };

  // Where a logged path is here; "" when it names no file, or (for the main
  // log, `outside_is_absent`) when it lies outside `home`. Any other path
  // outside `home` halts with 65 naming `naming_log`.
  std::string logged_path(const std::string& recorded, const std::string& naming_log, const std::string& home,
                          bool outside_is_absent = false);
  std::string main_log_here(const std::string& recorded_main, const std::string& file_log);
  void enter(int handle, const std::string& path, OpenKind kind);
  void open_entry(const MainLogRecord& r, const std::string& path);
  void mark_rollback();
  void undo(const Entry& e);
  void reload(const Entry& e);
  void close_opened();
  // Closes (and with `remove` deletes) the main log and the per-file logs.
  void end(bool remove);
  [[noreturn]] void fail(std::string_view text);

  Core& core_;
  FileIo& io_;
  KeyFiles& keys_;
  HeaderLock lock_;
  int main_handle_ = -1;
  std::string main_path_;
  std::vector<Entry> entries_;  // the log table
};

}  // namespace kt::files
