// The data-file engine: the file statements a program runs on its file
// declarations, over the open-file table, the low-level I/O and the key files.
//
// One Engine per run time, made over its Storage with the key engine and the
// memo I/O it calls; the program gives the core its close-all (close_all) and
// its open-file listing (table().listing()) as hooks. Every statement sets the core's error state (0 on success) and either returns or
// halts through core.halt (text: the file's path when it is open, else the
// statement's text, "ERROR IN SET" and the like).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_var.h"
#include "files/io.h"
#include "files/key_engine.h"
#include "files/key_file.h"
#include "files/log.h"
#include "files/memo_io.h"
#include "files/open_files.h"
#include "files/storage.h"
#include "runtime/core/core.h"

namespace kt::files {

// Why a file is opened; decides which failures halt. `inspect` is a look
// that changes nothing: the file and its companions are opened read-only and
// nothing is repaired; every code is returned (none of open's own halts),
// and the result is what an explicit open for writing would give: 67 when
// the data file could be opened read-only only, 5 naming a key or memo file
// that could not be opened for writing. `inspect_records` is the same look
// without the key files, for reading the records alone.
enum class Purpose { explicit_open, record_access, append, build, inspect, inspect_records };

class Engine {
 public:
  Engine(Core& core, Storage& storage, KeyEngine& keys, MemoIo& memos);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  Core& core() { return core_; }
  OpenFileTable& table() { return table_; }
  FileIo& io() { return io_; }
  KeyFiles& key_files() { return key_files_; }
  TransactionLog& log() { return log_; }
  KeyEngine& key_engine() { return key_engine_; }

  // File control.
  void OPEN(FileVar& file);
  void CREATE(FileVar& file);
  void CLOSE(FileVar& file);
  void REMOVE(FileVar& file);
  void RENAME(FileVar& file, std::string_view new_name);

  // Record access.
  // SET on a file: record order from the first record, or from record n.
  void SET(FileVar& file, std::optional<std::uint32_t> record = std::nullopt);
  // SET on key k of the file: key order from the first entry, or the nth.
  void SET_KEY(FileVar& file, std::size_t k, std::optional<std::uint32_t> n = std::nullopt);
  // SET on the file (record order) or key k (key order), positioned by the
  // value of key `by` built from the record buffer (and a record number).
  void SET_BY_KEY(FileVar& file, std::optional<std::size_t> k, std::size_t by,
                  std::optional<std::uint32_t> record = std::nullopt);
  void NEXT(FileVar& file);
  bool END_OF_FILE(FileVar& file);
  std::uint32_t RECORDS(FileVar& file);
  void ADD(FileVar& file);
  void APPEND(FileVar& file);
  // Starts writing an open file's data and memo file to disk, without
  // waiting and without writing anything: after a loop of additions, so that
  // the flush at its close has less to wait for.
  void start_writeback(FileVar& file);
  // Key k's key-value buffer: the key value of the record last read or
  // added (built now when the read left it to be built).
  std::span<const std::uint8_t> key_value(FileVar& file, std::size_t k);

  // The shared open routine (also the implicit open of SET, ADD, APPEND,
  // RECORDS and BUILD; the caller sets fcb.op first). Reports by purpose:
  // the explicit purpose returns its codes in the error state except those
  // that always halt; every other purpose halts on any failure. `text` is the
  // halt text while the file's path is not known.
  void open(FileVar& file, Purpose purpose, std::string_view text = "ERROR IN OPEN");
  // Closes every open file (the exit path's step). A written file whose flush
  // failed is reported, after every file is closed, as a std::runtime_error
  // carrying the halt message; the exit path prints it and exits with 255.
  // The engine must outlive the core's exit path.
  void close_all();

  // The halt text of the last failed look (Purpose::inspect): the path of the
  // file that failed, or the statement's text.
  const std::string& inspect_failure() const { return inspect_failure_; }

  // The file name of a declaration: the full path, or "" with the error
  // state 45 or 66.
  std::string file_name(const FileVar& file);
  // Halts with 59 while a transaction log is active or when the file
  // `path` with the extension ".LOG" exists.
  void log_check(const std::string& path) { log_.check(path); }

 private:
  struct OpenState;
  struct CloseFailure {
    std::string path;
    std::uint16_t error;
  };

  // Open.
  int open_steps(FileVar& file, Purpose purpose, OpenState& st);
  int check_header(FileVar& file, const DataHeader& h);
  int writable_or_refused(FileVar& file, OpenState& st);
  int read_descriptors(FileVar& file, OpenState& st);
  int open_memo(FileVar& file, bool read_only);
  void repair_create_bit(FileVar& file);
  void discard_open(FileVar& file);
  // Create and close.
  void init_header(FileVar& file);
  int create_files(FileVar& file, const std::string& name);
  std::optional<CloseFailure> close_components(FileVar& file);
  // Remove and rename.
  std::string resolved(const std::string& path);
  std::string rename_target(const std::string& old_path, std::string_view new_name);
  int move_component(const std::string& from, const std::string& to);
  // Records.
  void write_header(FileVar& file);
  void set_change_stamp(FileVar& file);
  static std::uint64_t slot_offset(const Fcb& fcb, std::uint32_t n);
  std::uint32_t take_reclaimed_slot(FileVar& file);
  std::uint32_t write_new_record(FileVar& file);
  bool read_record(FileVar& file, std::uint32_t r);
  void add_record(FileVar& file, bool with_keys);
  static bool has_keys(const FileVar& file);
  void fill_key_value(FileVar& file, std::size_t k);
  // After a read: every key's value is to be built from the record as read.
  void defer_key_values(FileVar& file);
  void read_memo(FileVar& file);
  void write_memo(FileVar& file);
  // Record access.
  void implicit_open(FileVar& file, Purpose purpose, std::string_view text);
  void begin_set(FileVar& file);
  void ensure_key_open(FileVar& file, std::size_t k);
  void save_position(FileVar& file, std::size_t k, std::uint32_t record, std::span<const std::uint8_t> value);
  std::uint32_t choose_record(FileVar& file, std::uint32_t remembered);
  [[noreturn]] void halt_for(FileVar& file, std::string_view statement_text, int code);

  Core& core_;
  OpenFileTable& table_;
  FileIo& io_;
  KeyFiles& key_files_;
  TransactionLog log_;
  KeyEngine& key_engine_;
  MemoIo& memo_io_;
  std::vector<std::uint8_t> scratch_;  // one record slot, reused
  // The standard date of the day the last change stamp was taken on.
  struct StampDay {
    int year = 0, month = 0, day = 0;
    std::uint32_t date = 0;
  } stamp_day_;
  std::string inspect_failure_;
};

}  // namespace kt::files
