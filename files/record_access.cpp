// SET, NEXT, EOF, RECORDS, ADD and APPEND.
#include <algorithm>

#include "files/engine.h"

namespace kt::files {

namespace {
constexpr std::string_view set_text = "ERROR IN SET";
constexpr std::string_view next_text = "ERROR IN NEXT";
constexpr std::string_view add_text = "ERROR IN ADD";
constexpr std::string_view append_text = "ERROR IN APPEND";

void clear_position_flags(Fcb& fcb) { fcb.end_of_file = fcb.start = fcb.positioned = fcb.key_saved = false; }
}  // namespace

// Does nothing on an open file. For the purposes passed here open halts on its own failures, so
// what the test after it still catches is the warning of a read-only open.
void Engine::implicit_open(FileVar& file, Purpose purpose, std::string_view text) {
  if (file.fcb.is_open()) return;
  open(file, purpose, text);
  // Warning 67 included: any nonzero state after the open is a failure.
  if (core_.error_code() != 0) halt_for(file, text, core_.error_code());
}

// The operation is set first because the open hands it on to the key files. The flags are cleared
// last, so that no position of an earlier SET remains.
void Engine::begin_set(FileVar& file) {
  core_.set_error(err::ok);
  file.fcb.op = op::set;
  implicit_open(file, Purpose::record_access, set_text);
  clear_position_flags(file.fcb);
}

// Prepares the next NEXT for record order without reading a record. While positioned is set,
// next_record is the record to read; once NEXT has used up the flag, it is the record last tried
// and the search goes on behind it.
void Engine::SET(FileVar& file, std::optional<std::uint32_t> record) {
  begin_set(file);
  Fcb& fcb = file.fcb;
  fcb.sequence = Sequence::record_order;
  fcb.sequence_key = -1;
  if (fcb.live_records() == 0) {
    fcb.next_record = 0;
    fcb.end_of_file = true;
  } else if (!record || *record == 0) {
    fcb.next_record = 1;
    fcb.start = fcb.positioned = true;
  } else {
    std::uint32_t n = *record;
    // With 10 slots, SET to 12 makes record 10 the target and sets end_of_file. NEXT clears that
    // flag again and reads record 10 if it is live.
    if (n > fcb.hdr.record_count) {
      fcb.end_of_file = true;
      n = fcb.hdr.record_count;
    }
    fcb.next_record = n;
    fcb.positioned = true;
  }
}

// Clears whatever error the opening of the key left, so callers test key.open themselves before
// they use the key.
void Engine::ensure_key_open(FileVar& file, std::size_t k) {
  if (k >= file.keys.size()) halt_for(file, set_text, err::invalid_record_declaration);
  if (!file.keys[k].open) key_files_.open(file, k, op::set, file.fcb.is_read_only());
  core_.set_error(err::ok);
}

// The position buffer holds the record number in 4 bytes and then the key value, so a 6-byte key
// takes 10 bytes. A shorter value is filled up with zeros, a longer one is cut.
void Engine::save_position(FileVar& file, std::size_t k, std::uint32_t record,
                           std::span<const std::uint8_t> value) {
  KeyControl& key = file.keys[k];
  key.position.assign(file.decl().keys[k].length() + 4u, 0);
  le::put32(key.position, 0, record);
  std::copy_n(value.begin(), std::min(value.size(), key.position.size() - 4), key.position.begin() + 4);
}

void Engine::SET_KEY(FileVar& file, std::size_t k, std::optional<std::uint32_t> n) {
  begin_set(file);
  ensure_key_open(file, k);
  Fcb& fcb = file.fcb;
  fcb.sequence = Sequence::key_order;
  fcb.sequence_key = static_cast<int>(k);
  const KeyControl& key = file.keys[k];
  if (!key.open || key.header.entry_count == 0) {
    fcb.next_record = 0;
    fcb.end_of_file = true;
  } else if (!n || *n == 0) {
    fcb.start = fcb.positioned = true;
  } else {
    std::uint32_t m = *n;
    if (m > key.header.entry_count) {
      m = key.header.entry_count;
      fcb.end_of_file = true;
    }
    // The walk is left on the entry found: its key value is taken from the leaf below.
    std::uint32_t r = key_engine_.first_or_nth_entry(file, m);
    if (r == 0) {
      fcb.end_of_file = true;
    } else {
      fcb.next_record = r;
      std::size_t es = file.decl().keys[k].length() + 4u;
      save_position(file, k, r, node::entry_value(fcb.walk.leaf, fcb.walk.index, es));
    }
    fcb.positioned = true;
  }
  fcb.key_saved = true;
}

// Builds the value of key by from the record buffer and locates it in the key to be walked. With k
// given, NEXT then follows key k; without it, by serves only to find the starting record and NEXT
// goes on in record order.
void Engine::SET_BY_KEY(FileVar& file, std::optional<std::size_t> k, std::size_t by,
                        std::optional<std::uint32_t> record) {
  begin_set(file);
  Fcb& fcb = file.fcb;
  std::size_t walked = k.value_or(by);
  ensure_key_open(file, walked);
  ensure_key_open(file, by);
  fcb.sequence = k ? Sequence::key_order : Sequence::record_order;
  fcb.sequence_key = k ? static_cast<int>(*k) : -1;
  const KeyControl& key = file.keys[walked];
  if (!key.open || key.header.entry_count == 0) {
    fcb.next_record = 0;
    fcb.end_of_file = true;
    if (k) fcb.key_saved = true;
    return;
  }
  std::vector<std::uint8_t> value(file.decl().keys[by].length());
  key_engine_.build_key_value(file, by, value);
  // Fits the value to the walked key: for a length of 6, a 4-byte value gets two zero bytes and an
  // 8-byte value loses its last two.
  value.resize(file.decl().keys[walked].length(), 0);
  KeyPosition pos = key_engine_.locate(file, walked, value, record);
  if (pos.error != 0) halt_for(file, set_text, pos.error);
  if (k) save_position(file, walked, pos.record, value);
  // Behind the last entry the key's last record becomes the target, so the following NEXT tries
  // that record.
  if (pos.kind == KeyPosition::after_end) {
    fcb.next_record = key.header.last_record;
    fcb.end_of_file = true;
  } else {
    fcb.next_record = pos.record;
    if (k) {
      fcb.walk.leaf = pos.node_copy;
      fcb.walk.node = pos.node;
      fcb.walk.index = pos.index;
    }
  }
  fcb.positioned = true;
  if (k) fcb.key_saved = true;
}

// The flags start and positioned work once and are used up here, so that the next pass of NEXT's
// loop moves on. After SET to record 5 the first pass gives 5; if that slot is deleted, the second
// gives 6.
std::uint32_t Engine::choose_record(FileVar& file, std::uint32_t remembered) {
  Fcb& fcb = file.fcb;
  if (fcb.sequence == Sequence::record_order) {
    std::uint32_t r = fcb.next_record + 1;
    if (fcb.positioned) {
      r = remembered;
      fcb.positioned = false;
    }
    if (fcb.start) {
      r = 1;
      fcb.start = false;
    }
    return r;
  }
  auto k = static_cast<std::size_t>(fcb.sequence_key);
  if (!file.keys[k].open) halt_for(file, next_text, err::file_not_open);
  if (fcb.start) {
    fcb.start = fcb.positioned = false;
    return key_engine_.first_or_nth_entry(file, 1);
  }
  if (fcb.positioned) {
    fcb.positioned = false;
    return remembered;
  }
  return key_engine_.next_entry(file);
}

void Engine::NEXT(FileVar& file) {
  core_.set_error(err::ok);
  Fcb& fcb = file.fcb;
  fcb.op = op::next;
  if (!fcb.is_open() || fcb.hdr.record_count == 0 || fcb.sequence == Sequence::none) {
    fcb.end_of_file = true;
    core_.set_error(err::record_not_available);
    return;
  }
  fcb.end_of_file = false;
  std::uint32_t remembered = fcb.next_record;
  std::uint32_t r = 0;
  while (true) {
    r = choose_record(file, remembered);
    fcb.next_record = r;
    if (r == 0 || r > fcb.hdr.record_count) {
      // next_record moved forward with each deleted slot passed over; a NEXT that finds nothing
      // puts it back.
      fcb.next_record = remembered;
      fcb.end_of_file = true;
      core_.set_error(err::record_not_available);
      return;
    }
    if (read_record(file, r)) break;
  }
  if (fcb.sequence == Sequence::record_order) {
    // The flag comes with the last record itself, not with a failed NEXT after it, so a loop can
    // test END_OF_FILE before each NEXT.
    if (r == fcb.hdr.last_record) fcb.end_of_file = true;
  } else {
    auto k = static_cast<std::size_t>(fcb.sequence_key);
    if (r == file.keys[k].header.last_record) fcb.end_of_file = true;
    // The position buffer: the record number and the record's key value.
    KeyControl& key = file.keys[k];
    key.position.resize(file.decl().keys[k].length() + 4u);
    le::put32(key.position, 0, r);
    key_engine_.build_key_value(file, k, std::span<std::uint8_t>(key.position).subspan(4));
  }
  fcb.current = r;
  if (file.has_memo()) read_memo(file);
  // Each key's value buffer takes the record's key value, built when it is
  // read: a file read in record order builds none of them.
  defer_key_values(file);
}

bool Engine::END_OF_FILE(FileVar& file) {
  const Fcb& fcb = file.fcb;
  if (!fcb.is_open() || fcb.live_records() == 0) return true;
  return fcb.end_of_file;
}

std::uint32_t Engine::RECORDS(FileVar& file) {
  core_.set_error(err::ok);
  file.fcb.op = op::set;
  implicit_open(file, Purpose::record_access, "");
  return file.fcb.live_records();
}

void Engine::ADD(FileVar& file) {
  core_.set_error(err::ok);
  file.fcb.op = op::set;  // the implicit open counts as SET's
  implicit_open(file, Purpose::record_access, add_text);
  file.fcb.op = op::add;
  add_record(file, true);
}

// Passing false means no duplicate test and no new key entries: the key files do not learn of the
// record here.
void Engine::APPEND(FileVar& file) {
  core_.set_error(err::ok);
  file.fcb.op = op::append;
  implicit_open(file, Purpose::append, append_text);
  add_record(file, false);
}

void Engine::OPEN(FileVar& file) {
  file.fcb.op = op::open;
  open(file, Purpose::explicit_open, "ERROR IN OPEN");
}

}  // namespace kt::files
