// The data file: the header against the descriptors and the file's length,
// every slot's status, the counts and the free-record chain.
#include <algorithm>
#include <sstream>

#include "runtime/core/little_endian.h"
#include "files/file_name.h"
#include "keys/key_value.h"
#include "tools/ktfile/names.h"
#include "tools/ktfile/verify.h"

namespace kt::ktfile {

namespace {

// Joins at most eight numbers, so that a badly damaged file still gives a readable line: ten
// numbers print as the first eight followed by "and 2 more".
std::string list_of(const std::vector<std::uint32_t>& numbers) {
  std::ostringstream s;
  for (std::size_t i = 0; i < numbers.size() && i < 8; ++i) s << (i ? ", " : "") << numbers[i];
  if (numbers.size() > 8) s << " and " << numbers.size() - 8 << " more";
  return s.str();
}

// The state a stopped program or a foreign file leaves: each is a fault, as
// the programs refuse to open such a file.
void check_state(platform::DosFiles& dos, const Schema& s, Findings& f) {
  // The tests are independent, so one file can give several of these faults, and none of them
  // stops the scan that follows. A leftover log is filed under its own path, not the data file's.
  const auto& h = s.header;
  if (h.attributes & files::fattr::in_use)
    f.fault(s.path, "left in use: the in-use bit is set (a program stopped while it held the file)");
  if (h.recovery != 0) f.fault(s.path, "left interrupted: the recovery marker is " + std::to_string(h.recovery));
  std::string log = files::names::replace_extension(s.path, ".LOG");
  if (dos.find_first(log, 0)) f.fault(log, "a transaction log is left: a run was stopped inside a transaction");
  if (h.attributes & files::fattr::refused) f.fault(s.path, "attribute bit 4 is set: every program refuses the file");
  if (h.attributes & (files::fattr::owner_keyed | files::fattr::scrambled))
    f.fault(s.path, "owner-keyed or scrambled (attribute bits 1 and 2): the programs cannot read it");
}

void check_layout(const Schema& s, Findings& f) {
  const auto& h = s.header;
  if (h.data_offset != s.descriptor_end)
    f.fault(s.path, "the data offset is " + std::to_string(h.data_offset) + ", the descriptor area ends at " +
                        std::to_string(s.descriptor_end));
  // Must come before the subtraction below: a record length of 4 minus 5u would wrap to a huge
  // unsigned value and every field would seem to fit.
  if (h.record_length < 5) {
    f.fault(s.path, "the record length " + std::to_string(h.record_length) + " is shorter than the record prefix");
    return;
  }
  const unsigned data = h.record_length - 5u;
  for (std::size_t i = 0; i < s.decl.fields.size(); ++i) {
    const auto& fd = s.decl.fields[i];
    if (fd.offset + fd.length > data)
      f.fault(s.path, "field " + s.field_names[i] + " (offset " + std::to_string(fd.offset) + ", length " +
                          std::to_string(fd.length) + ") lies past the record's " + std::to_string(data) + " data bytes");
  }
  if (s.decl.data_length() != data)
    f.fault(s.path, "the record length " + std::to_string(h.record_length) + " does not fit the fields, which end at byte " +
                        std::to_string(s.decl.data_length()) + " of the record data");
  for (std::size_t k = 0; k < s.decl.keys.size(); ++k) {
    const auto& key = s.decl.keys[k];
    for (std::size_t c = 0; c < key.components.size(); ++c) {
      const auto& comp = key.components[c];
      std::string where = "key " + s.key_names[k] + " component " + std::to_string(c + 1);
      // Field numbers in a key component count from 1, so 0 is as wrong as one past the last
      // field. The range is settled first because the number then indexes the field list.
      if (comp.field < 1 || comp.field > s.decl.fields.size()) {
        f.fault(s.path, where + " names field " + std::to_string(comp.field) + " of " +
                            std::to_string(s.decl.fields.size()));
        continue;
      }
      const auto& fd = s.decl.fields[comp.field - 1];
      if (fd.offset != comp.offset || fd.length != comp.length)
        f.fault(s.path, where + " does not match field " + s.field_names[comp.field - 1] + "'s offset and length");
    }
    if (key.length() > 245) f.fault(s.path, "key " + s.key_names[k] + " is longer than 245 bytes");
  }
}

}  // namespace

// Makes one pass over the slots, collecting what the later checks need, then judges the header's
// counts and the free chain by it. An early return leaves `complete` false, which tells
// verify_key_file not to compare entries.
RecordScan verify_data_file(platform::DosFiles& dos, const NationalConfig& national, const Schema& s,
                            Findings& f) {
  RecordScan scan;
  const auto& h = s.header;
  check_state(dos, s, f);
  check_layout(s, f);
  // Filled before any early return, so `expected` has one list for each key, in the order of the
  // declarations, even when no record is read.
  for (const auto& key : s.decl.keys) scan.expected.push_back(EntryList{key.length(), {}, {}});
  if (h.record_length < 5) return scan;

  const std::uint64_t expected = s.expected_size();
  std::uint64_t slots = h.record_count;
  if (s.file_size < expected) {
    // Only whole slots are scanned. With a data offset of 512, a record length of 100 and a file
    // of 1262 bytes, 750 / 100 leaves 7 slots and the message names slot 8. A file no longer than
    // the offset gives 0, as the subtraction would otherwise wrap.
    slots = s.file_size <= h.data_offset ? 0 : (s.file_size - h.data_offset) / h.record_length;
    f.fault(s.path, "truncated: the file is " + std::to_string(s.file_size) + " bytes, its " +
                        std::to_string(h.record_count) + " slots need " + std::to_string(expected) + "; it ends inside slot " +
                        std::to_string(slots + 1));
  } else if (s.file_size > expected) {
    // With records of 100 bytes, 250 extra bytes are reported with "2 whole records", while 60
    // extra bytes give the plain message.
    const std::uint64_t extra = s.file_size - expected, whole = extra / h.record_length;
    f.fault(s.path, std::to_string(extra) + " bytes lie past the last of the header's " + std::to_string(h.record_count) +
                        " slots" +
                        (whole ? " (" + std::to_string(whole) + (whole == 1 ? " whole record" : " whole records") +
                                     " the programs do not read)"
                               : ""));
  }

  RawFile file(dos, s.name);
  if (!file.is_open()) {
    f.fault(s.path, "cannot be opened to read its records (DOS error " + std::to_string(file.open_error()) + ")");
    return scan;
  }
  keys::KeyCoder coder(national);
  std::vector<std::uint8_t> value(256);
  // One element more than there are slots, so that slot numbers, which start at 1, index directly.
  // Slot 0 does not exist; a link of 0 ends a chain.
  std::vector<bool> deleted(slots + 1, false);
  std::vector<std::uint32_t> links(slots + 1, 0);
  std::uint32_t deleted_count = 0, highest_live = 0, lowest_live = 0;
  std::vector<std::uint8_t> chunk;
  constexpr std::uint64_t per_read = 256;
  for (std::uint64_t first = 1; first <= slots; first += per_read) {
    // The last read takes what is left: of 600 slots, the third read starts at 513 and asks for
    // 88.
    const std::uint64_t n = std::min(per_read, slots - first + 1);
    chunk.resize(n * h.record_length);
    std::size_t got = file.read(h.data_offset + (first - 1) * h.record_length, chunk.data(), chunk.size());
    if (got < chunk.size()) {
      f.fault(s.path, "slot " + std::to_string(first + got / h.record_length) + " cannot be read");
      // Lowering `slots` ends both loops after the last whole slot and makes the scan incomplete.
      // If the read starting at slot 257 returns 1050 bytes of 100-byte records, slot 267 is
      // reported and slots becomes 266.
      slots = first - 1 + got / h.record_length;
    }
    for (std::uint64_t i = 0; i < n && first + i <= slots; ++i) {
      auto r = static_cast<std::uint32_t>(first + i);
      std::span<const std::uint8_t> slot(chunk.data() + i * h.record_length, h.record_length);
      // The same bytes serve two purposes: in a deleted slot they link to the next free slot, in a
      // live record of a file with memos they name its first memo block.
      links[r] = le::get32(slot, files::record::off_link);
      if (files::record::is_deleted(slot[files::record::off_status])) {
        deleted[r] = true;
        ++deleted_count;
        continue;
      }
      highest_live = r;
      if (lowest_live == 0) lowest_live = r;
      if (s.has_memo()) scan.memo_links.emplace_back(r, links[r]);
      auto data = slot.subspan(files::record::prefix_size);
      for (std::size_t k = 0; k < s.decl.keys.size(); ++k) {
        const auto& key = s.decl.keys[k];
        auto v = std::span<std::uint8_t>(value).first(key.length());
        coder.build(key, data, v);
        // An all-blank key value gets no entry unless the key's blank_entry flag asks for one.
        // Expecting it regardless would report a missing entry for each such record.
        if (!(key.attr & keys::key_flag::blank_entry) && keys::all_blank(key, v)) continue;
        scan.expected[k].add(v, r);
      }
    }
  }
  // False after a truncation or a short read. Bytes past the last slot do not matter here.
  scan.complete = slots == h.record_count;

  if (scan.complete && deleted_count != h.deleted_count)
    f.fault(s.path, "the header counts " + std::to_string(h.deleted_count) + " deleted slots, the file has " +
                        std::to_string(deleted_count));
  // The header's last record may lie above the highest live one, as long as it is within the
  // slots; only a live record beyond it is a fault.
  if (h.last_record > h.record_count)
    f.fault(s.path, "the last record number " + std::to_string(h.last_record) + " is above the " +
                        std::to_string(h.record_count) + " slots");
  else if (highest_live > h.last_record)
    f.fault(s.path, "record " + std::to_string(highest_live) + " is live but the header's last record number is " +
                        std::to_string(h.last_record));
  // Likewise the first record may lie below the lowest live one. With no live record, lowest_live
  // is 0 and nothing is tested.
  if (lowest_live != 0 && (h.first_record == 0 || h.first_record > lowest_live))
    f.fault(s.path, "record " + std::to_string(lowest_live) + " is live but the header's first record number is " +
                        std::to_string(h.first_record));

  // The free-record chain: every link in range, each slot deleted, no loop.
  std::vector<bool> on_chain(slots + 1, false);
  std::uint32_t length = 0;
  bool whole = true;
  // `from` takes the old n before n moves on, so a fault can name the slot holding the bad link.
  // Each pass marks a new slot or breaks, which bounds the walk even on a damaged chain.
  for (std::uint32_t n = h.free_head, from = 0; n != 0; from = n, n = links[n]) {
    std::string at = from == 0 ? "the free chain's head" : "the free chain's link in slot " + std::to_string(from);
    if (n > h.record_count) {
      f.fault(s.path, at + " is " + std::to_string(n) + ", past the " + std::to_string(h.record_count) + " slots");
      whole = false;
      break;
    }
    // Guards the vectors below, which reach only to the last slot read; the header may promise
    // more.
    if (n > slots) {
      f.fault(s.path, at + " is " + std::to_string(n) + ", in the truncated part of the file");
      whole = false;
      break;
    }
    // With head 5, slot 5 linking to 2 and slot 2 back to 5, the third pass reports the link in
    // slot 2.
    if (on_chain[n]) {
      f.fault(s.path, at + " is " + std::to_string(n) + ": the free chain loops");
      whole = false;
      break;
    }
    // The walk cannot go on through a live record, whose link does not belong to the free chain.
    if (!deleted[n]) {
      f.fault(s.path, at + " is " + std::to_string(n) + ", a live record");
      whole = false;
      break;
    }
    on_chain[n] = true;
    ++length;
  }
  // After a broken chain or a partial scan, slots would seem to be off the chain merely because
  // they were not reached or read.
  if (whole && scan.complete) {
    std::vector<std::uint32_t> off_chain;
    for (std::uint32_t n = 1; n <= slots; ++n)
      if (deleted[n] && !on_chain[n]) off_chain.push_back(n);
    // Deleted slots off the chain count as a fault only when the file has the reclaim attribute;
    // without it they pass silently, and the length test below is skipped too.
    if (!off_chain.empty() && (h.attributes & files::fattr::reclaim))
      f.fault(s.path, "deleted slots not on the free chain: " + list_of(off_chain));
    if (length != h.deleted_count && off_chain.empty())
      f.fault(s.path, "the free chain holds " + std::to_string(length) + " slots, the header counts " +
                          std::to_string(h.deleted_count) + " deleted");
  }
  return scan;
}

}  // namespace kt::ktfile
