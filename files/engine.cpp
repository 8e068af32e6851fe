// The engine's construction, file names, the log check, CREATE, CLOSE and
// the close of every file at program end.
#include "files/engine.h"

#include <array>
#include <stdexcept>

#include "files/file_name.h"

namespace kt::files {

// log_ is built from io_ and key_files_, so both must stay declared before it in the class:
// members are initialised in declaration order, whatever the order of this list.
Engine::Engine(Core& core, Storage& storage, KeyEngine& keys, MemoIo& memos)
    : core_(core),
      table_(storage.table),
      io_(storage.io),
      key_files_(storage.key_files),
      log_(core, io_, key_files_),
      key_engine_(keys),
      memo_io_(memos) {}

// The name variable's text gets its default extension, the DOS check, the full path and the
// refusal test, in that order. Each empty return sets the error state first, so a caller need only
// test for empty. "DATA" padded with spaces is "DATA.DAT" by the time it is qualified.
std::string Engine::file_name(const FileVar& file) {
  std::string n = names::with_default_extension(file.name());
  if (!names::valid_dos_name(n)) {
    core_.set_error(err::invalid_filename);
    return {};
  }
  auto& dos = core_.dos();
  std::string q = dos.qualify(n);
  if (q.empty()) {
    // The fallback keeps the error state nonzero when qualify gives nothing and DOS reports 0.
    core_.set_error(dos.last_error() ? dos.last_error() : err::invalid_filename);
    return {};
  }
  while (!q.empty() && q.back() == ' ') q.pop_back();
  // extension_refused compares upper-case text, so ".mem" must become ".MEM" before the test.
  q = names::upper_extension(q);
  if (names::extension_refused(names::extension_of(q))) {
    core_.set_error(err::invalid_file_extension);
    return {};
  }
  return q;
}

void Engine::halt_for(FileVar& file, std::string_view statement_text, int code) {
  core_.halt(file.fcb.is_open() ? std::string_view(file.fcb.path) : statement_text, code);
}

// CREATE.

void Engine::CREATE(FileVar& file) {
  core_.set_error(err::ok);
  std::string name = file_name(file);
  if (name.empty()) return;
  if ((file.decl().attributes & fattr::create) == 0) {
    core_.set_error(err::no_create_attribute);
    return;
  }
  // This can halt, so it comes before the open file is closed and before any file is created.
  log_check(name);
  if (file.fcb.is_open()) CLOSE(file);
  // Only a failure to create the data file itself comes back as a code; a key or memo file that
  // cannot be created halts inside.
  if (int code = create_files(file, name); code != 0) {
    core_.set_error(code);
    return;
  }
  file.fcb.op = op::open;
  open(file, Purpose::explicit_open, "ERROR IN CREATE");
}

void Engine::init_header(FileVar& file) {
  const FileDecl& decl = file.decl();
  DataHeader& h = file.fcb.hdr;
  // The reset below clears the whole header mirror; the change stamp is the one part carried
  // across it.
  std::uint32_t stamp_time = h.change_time, stamp_date = h.change_date;
  h = DataHeader{};
  h.change_time = stamp_time;
  h.change_date = stamp_date;
  h.attributes = decl.attributes;
  h.key_count = static_cast<std::uint8_t>(decl.keys.size());
  h.field_count = static_cast<std::uint16_t>(decl.fields.size());
  h.text_count = static_cast<std::uint16_t>(decl.text_entries.size());
  h.dimension_count = static_cast<std::uint16_t>(decl.dimension_entries.size());
  h.record_length = decl.record_length();
  // With 3 fields, one key of 2 components and no text or dimension entries, the image is 3 * 27 +
  // 19 + 2 * 6 = 112 bytes, so record 1 starts at 85 + 112 = 197.
  h.data_offset = data_offset_of(decl);
  h.record_label = decl.record_label;
  h.memo_label = decl.memo_label;
  h.prefix = decl.prefix;
  h.further = decl.further;
  if (file.has_memo()) {
    h.memo_length = decl.memo_length.value_or(0);
    h.memo_width = decl.memo_width;
  }
  // This is the length of the image, not of the area in the file, which is one byte longer for
  // each text entry.
  file.fcb.descriptor_length = static_cast<std::uint32_t>(descriptor_image(decl).size());
}

int Engine::create_files(FileVar& file, const std::string& name) {
  auto& dos = core_.dos();
  const FileDecl& decl = file.decl();
  int h = dos.create(name);
  if (h < 0) return dos.last_error();
  std::string path = dos.qualify(name);
  if (path.empty()) path = name;

  // The header is filled, then stamped, then encoded: encoding sooner would write a header without
  // the new stamp.
  init_header(file);
  set_change_stamp(file);
  std::array<std::uint8_t, DataHeader::size> raw{};
  file.fcb.hdr.encode(raw);
  io_.write(h, raw, path);
  io_.write(h, descriptor_area(decl), path);
  for (std::size_t k = 0; k < decl.keys.size(); ++k) {
    if (decl.keys[k].is_index()) continue;  // an index file is made only by BUILD
    if (key_files_.create_empty(KeyFiles::path_for(path, decl, k), decl.keys[k]) < 0)
      core_.halt("ERROR IN CREATE", err::invalid_filename);
  }
  if (dos.close(h) != 0) io_.fail(-1, path);

  if (file.has_memo()) {
    std::string memo = names::replace_extension(path, ".MEM");
    int m = dos.create(memo);
    if (m < 0) core_.halt(memo, err::invalid_filename);
    std::array<std::uint8_t, memo_header_size> mh{};
    // Only the signature is set; the other four bytes of the memo header stay zero.
    le::put16(mh, 0, memo_signature);
    io_.write(m, mh, memo);
    if (dos.close(m) != 0) io_.fail(-1, memo);
  }
  return 0;
}

// CLOSE.

void Engine::CLOSE(FileVar& file) {
  core_.set_error(err::ok);
  if (!file.fcb.is_open()) {
    core_.set_error(err::file_not_open);
    return;
  }
  // close_components clears the flag, so it is read first. A failed close of a file that was not
  // written to is ignored.
  bool written = file.fcb.written;
  auto failure = close_components(file);
  if (failure && written) {
    // The file was not safely saved: nothing may go on as if it were.
    core_.dos().set_last_error(failure->error);
    core_.halt(failure->path + " :" + std::to_string(failure->error), failure->error);
  }
}

// Goes on through the data, memo and key files after a failure, so that no handle is left behind,
// and returns only the first failure. It leaves the error state and any halt to the caller.
std::optional<Engine::CloseFailure> Engine::close_components(FileVar& file) {
  Fcb& fcb = file.fcb;
  auto& dos = core_.dos();
  std::optional<CloseFailure> failure;
  auto note = [&](const std::string& path) {
    if (!failure) failure = CloseFailure{path, dos.last_error()};
  };
  if (fcb.holds_lock) {
    // The in-use bit must reach the disk while the handle is still open. Attributes 0x0081 are
    // written back as 0x0080.
    fcb.hdr.attributes = static_cast<std::uint16_t>(fcb.hdr.attributes & ~fattr::in_use);
    write_header(file);
    fcb.holds_lock = false;
  }
  fcb.mode = open_mode::closed;
  fcb.sequence = Sequence::none;
  fcb.sequence_key = -1;
  table_.remove(fcb.handle);
  if (dos.close(fcb.handle) != 0) note(fcb.path);
  fcb.handle = -1;
  if (file.memo_control.handle >= 0) {
    // The path is looked up before the entry is removed, as the table is where it comes from.
    std::string memo_path = table_.path_of(file.memo_control.handle, names::replace_extension(fcb.path, ".MEM"));
    table_.remove(file.memo_control.handle);
    if (dos.close(file.memo_control.handle) != 0) note(memo_path);
    file.memo_control.handle = -1;
  }
  for (std::size_t k = 0; k < file.keys.size(); ++k) {
    // Copied before the close, so that a failure can be named whatever the close does to the key's
    // control block.
    std::string key_path = file.keys[k].path;
    if (key_files_.close(file, k) != 0) note(key_path);
  }
  fcb.written = false;
  return failure;
}

void Engine::close_all() {
  std::string failures;
  // Data files first: each takes its key, index and memo files with it.
  for (bool again = true; again;) {
    again = false;
    // close_components removes entries from the table being walked, so the walk stops after each
    // file closed and starts again. It ends because a closed file no longer passes the is_open
    // test.
    for (const auto& e : table_.entries()) {
      if (e.kind != OpenKind::data || !e.owner || !e.owner->fcb.is_open()) continue;
      FileVar& file = *e.owner;
      bool written = file.fcb.written;
      auto failure = close_components(file);
      if (failure && written) {
        core_.dos().set_last_error(failure->error);
        std::string msg = core_.format_halt_message(failure->path + " :" + std::to_string(failure->error),
                                                    failure->error);
        for (char c : msg)
          if (c != '\r') failures += c;
      }
      again = true;
      break;
    }
  }
  // A transaction log left active (by a rollback that halted) is only closed,
  // so that the rollback runs again at the next OPEN.
  log_.finish(core_.halting());
  // Whatever is left (files of an open that did not finish) is closed as it is.
  while (!table_.entries().empty()) {
    const OpenFile& e = table_.entries().front();
    // The handle is copied because discard_open may change the table under the reference e. If the
    // same handle is still in front afterwards, it is removed and closed here, so each pass
    // shortens the table.
    int h = e.handle;
    if (e.owner) discard_open(*e.owner);
    if (!table_.entries().empty() && table_.entries().front().handle == h) {
      table_.remove(h);
      core_.dos().close(h);
    }
  }
  if (!failures.empty()) {
    while (!failures.empty() && failures.back() == '\n') failures.pop_back();
    // Thrown only now, with all failures gathered in one text, so that one bad file does not keep
    // the others from being closed.
    throw std::runtime_error(failures);
  }
}

}  // namespace kt::files
