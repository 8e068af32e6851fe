// The record-level operations on the data file format: header writes with
// the change stamp, writing a new record (into a reclaimed slot or at the
// end), reading one slot.
#include <algorithm>
#include <array>

#include "files/engine.h"
#include "runtime/core/std_date.h"

namespace kt::files {

// Encodes fcb.hdr as a whole, so counts, first and last record and the change stamp must be set
// there before the call.
void Engine::write_header(FileVar& file) {
  Fcb& fcb = file.fcb;
  fcb.hdr.recovery = 0;
  std::array<std::uint8_t, DataHeader::size> raw{};
  fcb.hdr.encode(raw);
  // A store into the mapped first page: no system call per added record.
  io_.store(fcb.handle, 0, raw, fcb.path);
  fcb.written = true;
}

// Changes the stamp in memory only. With 4000 stored and the clock giving 4000 again on the same
// day, 4001 is set; a third update at 4000 finds 4001 and sets 4000, which differs again.
void Engine::set_change_stamp(FileVar& file) {
  auto now = core_.platform().clock->now();
  auto t = static_cast<std::uint32_t>(std_time(now.hour, now.minute, now.second, now.hundredths));
  // The date is worked out once a day, not for every record added.
  StampDay& day = stamp_day_;
  if (now.year != day.year || now.month != day.month || now.day != day.day)
    day = StampDay{now.year, now.month, now.day, static_cast<std::uint32_t>(std_date(now.month, now.day, now.year))};
  const std::uint32_t d = day.date;
  DataHeader& h = file.fcb.hdr;
  // Every update changes the stamp, even within one hundredth of a second.
  if (t == h.change_time && (d & 0xFF) == (h.change_date & 0xFF)) t += 1;
  h.change_time = t;
  h.change_date = d;
}

// Takes the first slot off the chain of deleted records, which is linked through their prefixes,
// or returns 0 when the record must go to the end. With free_head 7 and link 3 in slot 7, it
// returns 7 and leaves free_head at 3. The header on disk follows with write_header.
std::uint32_t Engine::take_reclaimed_slot(FileVar& file) {
  Fcb& fcb = file.fcb;
  std::uint32_t head = fcb.hdr.free_head;
  if ((fcb.hdr.attributes & fattr::reclaim) == 0 || head == 0) return 0;
  std::array<std::uint8_t, record::prefix_size> prefix{};
  if (io_.read_at(fcb.handle, slot_offset(fcb, head), prefix, fcb.path) < prefix.size())
    core_.halt(fcb.path, err::invalid_data_file);
  if (!record::is_deleted(prefix[record::off_status])) return 0;
  fcb.hdr.free_head = le::get32(prefix, record::off_link);
  fcb.hdr.deleted_count -= 1;
  return head;
}

// Slots count from 1, so n must not be 0. With data at 200 and records of 50 bytes, slot 3 starts
// at 300. The cast makes the product 64 bits wide.
std::uint64_t Engine::slot_offset(const Fcb& fcb, std::uint32_t n) {
  return fcb.hdr.data_offset + static_cast<std::uint64_t>(n - 1) * fcb.hdr.record_length;
}

// The new slot takes prefix_link as its link, so a memo must be written before this call.
// record_count grows only when no deleted slot is reused.
std::uint32_t Engine::write_new_record(FileVar& file) {
  Fcb& fcb = file.fcb;
  std::uint32_t n = take_reclaimed_slot(file);
  if (n == 0) n = ++fcb.hdr.record_count;
  scratch_.assign(fcb.hdr.record_length, 0);
  scratch_[record::off_status] = record::status_added;
  le::put32(scratch_, record::off_link, fcb.prefix_link);
  std::copy_n(file.record.begin(), std::min<std::size_t>(file.record.size(), scratch_.size() - record::prefix_size),
              scratch_.begin() + record::prefix_size);
  io_.write_at(fcb.handle, slot_offset(fcb, n), scratch_, fcb.path);
  fcb.prefix_status = record::status_added;
  fcb.written = true;
  return n;
}

// Returns false for a deleted slot and leaves the record buffer untouched; there the prefix alone
// is enough, while a live slot must be readable in full.
bool Engine::read_record(FileVar& file, std::uint32_t r) {
  Fcb& fcb = file.fcb;
  scratch_.resize(fcb.hdr.record_length);
  std::size_t got = io_.read_at(fcb.handle, slot_offset(fcb, r), scratch_, fcb.path);
  if (got < record::prefix_size) core_.halt(fcb.path, err::invalid_data_file);
  fcb.prefix_status = scratch_[record::off_status];
  fcb.prefix_link = le::get32(scratch_, record::off_link);
  if (record::is_deleted(fcb.prefix_status)) return false;
  if (got < scratch_.size()) core_.halt(fcb.path, err::invalid_data_file);
  std::copy_n(scratch_.begin() + record::prefix_size,
              std::min<std::size_t>(file.record.size(), scratch_.size() - record::prefix_size), file.record.begin());
  return true;
}

// The order matters: the duplicate test comes before the writes, so that ADD can still return; the
// memo comes before the record that stores its link; the commit follows the key entries.
void Engine::add_record(FileVar& file, bool with_keys) {
  Fcb& fcb = file.fcb;
  bool keyed = with_keys && has_keys(file);
  if (keyed && !key_engine_.duplicate_test(file)) {
    int code = core_.error_code();
    if (code == err::duplicate_key) return;  // returned: nothing is written
    core_.halt(fcb.path, code);
  }
  if (file.has_memo()) write_memo(file);
  std::uint32_t n = write_new_record(file);
  fcb.hdr.last_record = std::max(fcb.hdr.last_record, n);
  // A reclaimed slot can lie before the first live record: with first 4 and last 9, reusing slot 2
  // makes first_record 2 and leaves last_record at 9.
  if (fcb.hdr.first_record == 0 || fcb.hdr.first_record > n) fcb.hdr.first_record = n;
  set_change_stamp(file);
  write_header(file);
  fcb.current = n;
  if (keyed) {
    for (std::size_t k = 0; k < file.keys.size(); ++k) {
      if (file.decl().keys[k].is_index()) continue;
      // Record and header are already written at this point, so an error halts instead of being
      // returned.
      if (int code = key_engine_.add_entry(file, k, n); code != 0) core_.halt(fcb.path, code);
      fill_key_value(file, k);
    }
  }
  io_.commit(fcb.handle, fcb.path);
}

void Engine::start_writeback(FileVar& file) {
  if (!file.fcb.is_open()) return;
  core_.dos().start_flush(file.fcb.handle);
  if (file.memo_control.handle >= 0) core_.dos().start_flush(file.memo_control.handle);
}

bool Engine::has_keys(const FileVar& file) {
  return std::any_of(file.decl().keys.begin(), file.decl().keys.end(), [](const KeyDecl& k) { return !k.is_index(); });
}

// Clears value_pending so that a value deferred by an earlier NEXT is not built over this one.
void Engine::fill_key_value(FileVar& file, std::size_t k) {
  KeyControl& key = file.keys[k];
  key.value.resize(file.decl().keys[k].length());
  key_engine_.build_key_value(file, k, key.value);
  key.value_pending = false;
}

void Engine::defer_key_values(FileVar& file) {
  bool any = false;
  for (std::size_t k = 0; k < file.keys.size(); ++k) {
    if (file.decl().keys[k].is_index()) continue;
    file.keys[k].value_pending = true;
    any = true;
  }
  // The copy is needed because the program may change the record buffer before a key value is
  // asked for; one copy serves all keys.
  if (any) file.fcb.key_record.assign(file.record.begin(), file.record.end());
}

std::span<const std::uint8_t> Engine::key_value(FileVar& file, std::size_t k) {
  KeyControl& key = file.keys[k];
  if (key.value_pending) {
    key.value.resize(file.decl().keys[k].length());
    key_engine_.build_key_value(file, k, file.fcb.key_record, key.value);
    key.value_pending = false;
  }
  return key.value;
}

void Engine::read_memo(FileVar& file) { memo_io_.read_memo(file); }

void Engine::write_memo(FileVar& file) {
  memo_io_.write_memo(file);
  file.fcb.written = true;
}

}  // namespace kt::files
