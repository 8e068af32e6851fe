/*
 * Finds out what a leftover per-file log leads to and undoes the transaction behind it. A rollback
 * turns the main log into a table of entries, opens every file in it, plays each per-file log back
 * from its end while cutting it shorter, refreshes the headers held in memory, and deletes the
 * logs last. The open main-log handle is the sign that a transaction is active, and both the log
 * check and the end of the program go by it. A failure halts with the logs still on disk, so the
 * work can be taken up again.
 */
#include "files/log.h"

#include <algorithm>
#include <array>

#include "files/file_name.h"

namespace kt::files {

namespace {
constexpr std::size_t piece_size = 2048;  // before-images are copied back in pieces of at most this
constexpr int lock_tries = 1000;
constexpr std::string_view rollback_text = "ERROR FROM ROLLBACK";

// "/kt/A.LOG" gives "/kt", "/A.LOG" gives "/" rather than an empty string, and "A.LOG" gives ".".
std::string directory_of(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// Logged paths are DOS paths, so a backslash or a drive colon counts as well as a slash.
bool has_directory(std::string_view path) { return path.find_first_of("\\/:") != std::string_view::npos; }
}  // namespace

void TransactionLog::check(const std::string& path) {
  if (active()) core_.halt(main_path_, err::logout_already_active);
  std::string log = names::replace_extension(path, ".LOG");
  if (core_.dos().find_first(log, 0)) core_.halt(log, err::logout_already_active);
}

void TransactionLog::fail(std::string_view text) { core_.halt(text, err::unable_to_rollback); }

std::string TransactionLog::logged_path(const std::string& recorded, const std::string& naming_log,
                                        const std::string& home, bool outside_is_absent) {
  auto& dos = core_.dos();
  if (names::last_component(recorded).empty()) return {};  // names no file
  std::string here;
  if (has_directory(recorded)) {
    here = dos.qualify(recorded);
    // Only the directory has to exist. A missing file keeps its path here, and the open reports it
    // later.
    if (!here.empty() && !dos.is_directory(directory_of(here))) here.clear();
  }
  if (here.empty()) {
    // A log in /data that names "C:\KT\CENSUS.DAT" leads to /data/CENSUS.DAT when the recorded
    // directory does not exist here.
    std::string in_log_dir = directory_of(naming_log) + "/" + names::last_component(recorded);
    here = dos.qualify(in_log_dir);
    if (here.empty()) here = in_log_dir;
  }
  // Both ways of finding the path meet at this test, so a path taken as recorded is held to `home`
  // just like one built beside the log.
  if (!dos.within(here, home)) {
    if (outside_is_absent) return {};
    fail(naming_log);
  }
  return here;
}

std::string TransactionLog::main_log_here(const std::string& recorded_main, const std::string& file_log) {
  // The `true` turns a main log outside the directory into "", which both callers treat as a main
  // log that is not there.
  return logged_path(recorded_main, file_log, directory_of(file_log), true);
}

TransactionLog::Found TransactionLog::find(const std::string& file_log) {
  auto& dos = core_.dos();
  Found found;
  // Read access that denies all others: refused while its program has it.
  int h = dos.open(file_log, platform::mode::read | platform::mode::deny_all);
  if (h < 0) {
    const std::uint16_t e = dos.extended_error();
    const bool shared = e == platform::dos_error::sharing_violation || e == platform::dos_error::lock_violation;
    found.what = shared ? Found::What::held : Found::What::unreadable;
    found.error = dos.last_error();
    return found;
  }
  std::array<std::uint8_t, file_log::head_size> head{};
  const long got = dos.read(h, head.data(), head.size());
  dos.close(h);
  // A short or failed read returns with `what` still at its default, stray, and both paths empty.
  if (got != static_cast<long>(head.size())) return found;
  // The field is 81 - 2 = 79 bytes wide. A recorded "C:\KT\T.LOG" comes out as "\KT\T.LOG",
  // without its drive.
  found.recorded_main = path_field(head, file_log::off_main_path, head.size() - file_log::off_main_path);
  found.main = main_log_here(found.recorded_main, file_log);
  if (!found.main.empty() && dos.find_first(found.main, 0)) found.what = Found::What::unfinished;
  return found;
}

void TransactionLog::enter(int handle, const std::string& path, OpenKind kind) {
  // When the table refuses the handle nothing else knows of it, so it is closed here before the
  // halt.
  if (!io_.table().enter({handle, path, kind, nullptr, {}})) {
    core_.dos().close(handle);
    fail(path);
  }
}

int TransactionLog::rollback(const std::string& recorded_main, const std::string& file_log) {
  auto& dos = core_.dos();
  const std::string home = directory_of(file_log);
  std::string main = main_log_here(recorded_main, file_log);
  // 1. No main log: the transaction is gone, nothing to undo.
  if (main.empty() || !dos.find_first(main, 0)) return 0;
  // 2. A main log that cannot be opened is still held by its program.
  int h = dos.open(main, io_.log_mode());
  if (h < 0) return err::logout_already_active;
  enter(h, main, OpenKind::log);
  // From here on active() is true, so a halt further down has a main log for finish to close.
  main_handle_ = h;
  main_path_ = main;

  // 3. The main-log records, every path checked before anything is opened.
  std::vector<std::pair<MainLogRecord, std::string>> records;
  std::array<std::uint8_t, MainLogRecord::size> raw{};
  for (std::uint64_t at = 0;; at += raw.size()) {
    if (dos.seek(h, static_cast<std::int64_t>(at), platform::SeekOrigin::start) < 0) fail(main);
    long got = dos.read(h, raw.data(), raw.size());
    if (got < 0) fail(main);
    // A short read is the end of the log. With 200 bytes, two records of 83 are taken and the last
    // 34 bytes are ignored.
    if (static_cast<std::size_t>(got) < raw.size()) break;
    MainLogRecord r = MainLogRecord::decode(raw);
    std::string path = logged_path(r.path, main, home);
    if (path.empty()) fail(main);
    records.emplace_back(std::move(r), std::move(path));
  }
  // All files are open before the first undo, because a trailer in one file's log can carry the
  // number of another entry, such as a key file.
  for (const auto& [r, path] : records) open_entry(r, path);
  // 4 and 5.
  mark_rollback();
  for (const Entry& e : entries_) {
    if (!e.own_log) continue;
    undo(e);
    reload(e);
  }
  // 6 and 7.
  close_opened();
  // The logs are deleted only once every file is restored and closed. Deleting them sooner would
  // leave a halt in between with nothing to resume from.
  end(true);
  return 0;
}

void TransactionLog::open_entry(const MainLogRecord& r, const std::string& path) {
  auto& dos = core_.dos();
  Entry e;
  e.number = r.number;
  e.own_log = r.owner == 0;
  e.path = path;
  e.data = names::extension_of(path) == ".DAT";
  // A file the program already has open is restored through its own handle, and opened_here stays
  // false so that close_opened leaves it open.
  if (const OpenFile* open = io_.table().find_path(path)) {
    e.file_handle = open->handle;
  } else {
    int h = dos.open(path, io_.default_mode());
    if (h < 0) h = dos.open(path, io_.shared_mode());
    if (h < 0) fail(path);
    enter(h, path, OpenKind::other);
    e.file_handle = h;
    e.opened_here = true;
  }
  if (e.own_log) {
    std::string log = names::replace_extension(path, ".LOG");
    std::string real = dos.qualify(log);
    e.log_path = real.empty() ? log : real;
    int lh = dos.open(e.log_path, io_.log_mode());
    if (lh < 0) {
      entries_.push_back(e);  // closed with the others at the halt
      fail(e.log_path);
    }
    enter(lh, e.log_path, OpenKind::log);
    e.log_handle = lh;
  }
  entries_.push_back(std::move(e));
}

void TransactionLog::mark_rollback() {
  for (const Entry& e : entries_) {
    if (!e.own_log) continue;
    const OpenFile* open = io_.table().find_handle(e.file_handle);
    // Files the rollback opened itself are in the table as `other` without an owner, so they are
    // passed over.
    if (open && open->kind == OpenKind::data && open->owner) open->owner->fcb.op = op::rollback;
  }
}

// Works from the newest image to the oldest, so where writes overlapped the oldest bytes win. A
// log with one 100-byte image is 79 + 8 + 100 + 8 = 195 bytes long: its trailer is at 187 and its
// bytes start at 87. After the cut to 87 the next trailer, at 79, has number 0 and ends the loop.
void TransactionLog::undo(const Entry& e) {
  auto& dos = core_.dos();
  std::array<std::uint8_t, piece_size> piece{};
  for (;;) {
    std::int64_t size = dos.seek(e.log_handle, 0, platform::SeekOrigin::end);
    // Also catches a failed seek, whose result is negative.
    if (size < static_cast<std::int64_t>(LogTrailer::size)) fail(rollback_text);
    std::int64_t trailer_at = size - static_cast<std::int64_t>(LogTrailer::size);
    std::array<std::uint8_t, LogTrailer::size> raw{};
    if (dos.seek(e.log_handle, trailer_at, platform::SeekOrigin::start) < 0 ||
        dos.read(e.log_handle, raw.data(), raw.size()) != static_cast<long>(raw.size()))
      fail(rollback_text);
    LogTrailer t = LogTrailer::decode(raw);
    if (t.number == 0) return;  // the log's start: everything is undone
    auto target = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& x) { return x.number == t.number; });
    // A length greater than the bytes in front of the trailer would make saved_at negative.
    if (target == entries_.end() || t.length > trailer_at) fail(rollback_text);
    const std::int64_t saved_at = trailer_at - t.length;
    if (t.length == 0) {
      // The write started at the file's end: cut the file back there.
      if (dos.seek(target->file_handle, t.offset, platform::SeekOrigin::start) < 0 ||
          dos.write(target->file_handle, nullptr, 0) != 0)
        fail(rollback_text);
    }
    // A length of 5000 is copied as 2048, 2048 and 904 bytes; a length of 0 skips the loop.
    for (std::size_t done = 0; done < t.length; done += piece_size) {
      std::size_t n = std::min<std::size_t>(piece_size, t.length - done);
      auto from = static_cast<std::int64_t>(saved_at + static_cast<std::int64_t>(done));
      auto to = static_cast<std::int64_t>(t.offset + done);
      if (dos.seek(e.log_handle, from, platform::SeekOrigin::start) < 0 ||
          dos.read(e.log_handle, piece.data(), n) != static_cast<long>(n) ||
          dos.seek(target->file_handle, to, platform::SeekOrigin::start) < 0 ||
          dos.write(target->file_handle, piece.data(), n) != 0)
        fail(rollback_text);
    }
    // The image is cut off only after it is back in place. If the rollback stops before this, the
    // next run copies the same bytes to the same offset again, which does no harm.
    if (dos.seek(e.log_handle, saved_at, platform::SeekOrigin::start) < 0 || dos.write(e.log_handle, nullptr, 0) != 0)
      fail(rollback_text);
  }
}

// A data file this program has open takes its header and key file headers
// from disk again: what it held is what the rollback undid.
void TransactionLog::reload(const Entry& e) {
  const OpenFile* open = io_.table().find_handle(e.file_handle);
  if (!open || open->kind != OpenKind::data || !open->owner || !open->owner->fcb.is_open()) return;
  FileVar& file = *open->owner;
  Fcb& fcb = file.fcb;
  std::array<std::uint8_t, DataHeader::size> raw{};
  fcb.holds_lock = false;
  lock_.take(fcb);
  std::size_t got = io_.read_at(fcb.handle, 0, raw, fcb.path);
  lock_.release(fcb);
  if (got < raw.size()) core_.halt(fcb.path, err::invalid_data_file);
  DataHeader h = DataHeader::decode(raw);
  // Only the fields that change as records are written are taken over. The record length and field
  // count stay as the open checked them.
  fcb.hdr.attributes = h.attributes;
  fcb.hdr.record_count = h.record_count;
  fcb.hdr.deleted_count = h.deleted_count;
  fcb.hdr.last_record = h.last_record;
  fcb.hdr.first_record = h.first_record;
  fcb.hdr.free_head = h.free_head;
  fcb.hdr.change_time = h.change_time;
  fcb.hdr.change_date = h.change_date;
  // Kept while the header says in use: CLOSE then clears the bit.
  fcb.holds_lock = (h.attributes & fattr::in_use) != 0;
  // The current record, the saved key and the walk describe the undone state, so none of them may
  // carry over.
  fcb.current = 0;
  fcb.key_saved = false;
  fcb.walk = KeyWalk{};
  for (std::size_t k = 0; k < file.keys.size(); ++k) {
    KeyControl& key = file.keys[k];
    if (!key.open) continue;
    if (int code = keys_.read_header(file, k); code != 0) core_.halt(key.path, code);
    // Has to follow read_header, since the root block's number comes from the key file header.
    io_.read_at(key.handle, static_cast<std::uint64_t>(key.header.root) * key_block_size, key.root, key.path);
    key.leaf_hint = 0;
  }
}

// The files the rollback opened itself are closed again, a data file's
// in-use bit cleared first under the header lock.
void TransactionLog::close_opened() {
  auto& dos = core_.dos();
  for (Entry& e : entries_) {
    if (!e.opened_here) continue;
    if (e.data) {
      std::array<std::uint8_t, 2> word{};
      if (dos.seek(e.file_handle, DataHeader::off_attributes, platform::SeekOrigin::start) >= 0 &&
          dos.read(e.file_handle, word.data(), word.size()) == static_cast<long>(word.size())) {
        le::put16(word, 0, static_cast<std::uint16_t>(le::get16(word, 0) & ~fattr::in_use));
        // Where DOS cannot lock at all the word is written unlocked, as the
        // header lock does; a lock still refused leaves the bit to the next OPEN.
        int locked = lock_.try_lock(e.file_handle, lock_tries);
        // Result 0 means the lock was refused. The second seek is needed because the read moved
        // the position past the word.
        if (locked != 0 && dos.seek(e.file_handle, DataHeader::off_attributes, platform::SeekOrigin::start) >= 0)
          dos.write(e.file_handle, word.data(), word.size());
        if (locked == 1) lock_.unlock(e.file_handle);
      }
    }
    // The table entry goes before the close, so it never names a handle number that DOS may
    // already have given out again.
    io_.table().remove(e.file_handle);
    dos.close(e.file_handle);
    // Resetting both fields makes a second call pass over this entry.
    e.file_handle = -1;
    e.opened_here = false;
  }
}

void TransactionLog::end(bool remove) {
  auto& dos = core_.dos();
  auto close = [&](int& handle, const std::string& path) {
    // Skips logs that never opened or are already closed, and does not delete them either.
    if (handle < 0) return;
    io_.table().remove(handle);
    dos.close(handle);
    handle = -1;
    if (remove) dos.remove(path);
  };
  // The main log goes first. If the program stops after this, a leftover per-file log finds no
  // main log and the restored files are not rolled back again.
  close(main_handle_, main_path_);
  for (Entry& e : entries_)
    if (e.own_log) close(e.log_handle, e.log_path);
  entries_.clear();
  main_path_.clear();
}

void TransactionLog::finish(bool halting) {
  if (!active()) return;
  // At a halt close_opened is skipped, so this path does not clear the in-use bits of files the
  // rollback opened.
  if (halting) {
    end(false);
    return;
  }
  close_opened();
  end(true);
}

}  // namespace kt::files
