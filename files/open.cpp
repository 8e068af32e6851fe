// The shared open routine: OPEN and the implicit opens of SET, ADD, APPEND,
// RECORDS and BUILD. Each failure carries its code, its halt text and
// whether it halts in every purpose.
#include <array>

#include "files/engine.h"
#include "files/file_name.h"
#include "files/in_use.h"

namespace kt::files {

// Travels through the steps of one open and collects what the caller needs to report. The failure
// text is a copy, because discard_open clears the path in the file variable before the text is
// used.
struct Engine::OpenState {
  Purpose purpose = Purpose::explicit_open;
  std::string text;        // the halt text while no path is known
  bool read_only = false;  // warning 67 remembered
  bool halts = false;      // the failure halts in every purpose
  std::string fail_text;

  // Hands the code back so that a step can record the failure and return in one statement.
  int fail(int code, std::string t, bool always_halts) {
    fail_text = std::move(t);
    halts = always_halts;
    return code;
  }
};

namespace {
// Attributes on which header and declaration must agree. The create bit is left out because a
// difference there does not refuse the file; repair_create_bit settles it.
constexpr std::uint16_t must_match_bits = fattr::owner_keyed | fattr::scrambled | fattr::memo | fattr::reclaim;
// Mask for bits 4 to 6 of a key's attribute byte. Differences in the other bits do not refuse the
// key.
constexpr std::uint8_t key_flag_bits = 0x70;
}  // namespace

void Engine::open(FileVar& file, Purpose purpose, std::string_view text) {
  core_.set_error(err::ok);
  if (file.fcb.is_open()) {
    core_.set_error(err::file_already_open);
    // An explicit open of an open file only sets the error. Every other purpose halts, the two
    // inspecting ones included.
    if (purpose != Purpose::explicit_open) core_.halt(file.fcb.path, err::file_already_open);
    return;
  }
  const bool look = purpose == Purpose::inspect || purpose == Purpose::inspect_records;
  OpenState st;
  st.purpose = purpose;
  st.text = std::string(text);
  int code = open_steps(file, purpose, st);
  if (code == 0 && look) code = writable_or_refused(file, st);
  if (code == 0) {
    // A look always ends in read-only mode, but error 67 is set only when the file itself could
    // not be opened for writing.
    const bool read_only = st.read_only || look;
    file.fcb.mode = static_cast<std::uint8_t>(open_mode::open | (read_only ? open_mode::read_only : 0));
    core_.set_error(st.read_only ? err::opened_read_only : err::ok);
    // Comes after the mode is set, because the repair asks whether the file is read-only.
    if (!look) repair_create_bit(file);
    return;
  }
  discard_open(file);
  // Set after the discard, so the code the caller sees is that of the failed step.
  core_.set_error(code);
  // A failed look does not halt here: the code stays in the error and the text goes to
  // inspect_failure_.
  if (look) {
    inspect_failure_ = st.fail_text;
    return;
  }
  if (st.halts || purpose != Purpose::explicit_open) core_.halt(st.fail_text, code);
}

// Runs the checks in a fixed order: declaration, name, data file, header, descriptors with the
// memo file, then keys. A failing step returns at once and leaves what is already open to
// discard_open, which goes by the handles stored in the file variable.
int Engine::open_steps(FileVar& file, Purpose purpose, OpenState& st) {
  Fcb& fcb = file.fcb;
  const FileDecl& decl = file.decl();
  if (decl.fields.empty()) return st.fail(err::invalid_record_declaration, st.text, true);

  std::string name = file_name(file);
  if (name.empty()) {
    // file_name has left the reason in the error code. Only an invalid extension halts an explicit
    // open as well.
    int code = core_.error_code();
    return st.fail(code, st.text, code == err::invalid_file_extension);
  }
  auto& dos = core_.dos();
  const bool look = purpose == Purpose::inspect || purpose == Purpose::inspect_records;
  int h = look ? -1 : dos.open(name, io_.default_mode());
  if (look) {
    h = dos.open(name, io_.read_only_mode());
    if (h < 0) return st.fail(dos.last_error(), name, false);
    st.read_only = !dos.writable(name);
  } else if (h < 0) {
    // Any failure of the normal open leads to a read-only try, and it is the second error that
    // gets reported.
    h = dos.open(name, io_.read_only_mode());
    if (h < 0) return st.fail(dos.last_error(), name, false);
    st.read_only = true;
  }
  std::string path = dos.qualify(name);
  if (path.empty()) path = name;
  if (!table_.enter({h, path, OpenKind::data, &file, {}})) {
    // The handle is not yet in the file variable, so discard_open would not find it; it has to be
    // closed here.
    dos.close(h);
    return st.fail(err::file_already_open, path, false);
  }
  fcb.handle = h;
  fcb.path = path;

  DataHeader hdr;
  const auto marked = purpose == Purpose::explicit_open ? HeaderAtOpen::Marked::repair
                      : look                            ? HeaderAtOpen::Marked::accept
                                                        : HeaderAtOpen::Marked::wait;
  if (int code = HeaderAtOpen(core_, io_, log_).read(file, marked, hdr); code != 0)
    return st.fail(code, path, true);
  if (int code = check_header(file, hdr); code != 0)
    return st.fail(code, path, code != err::data_file_mismatch);

  // Has to come before read_descriptors, which takes its lengths and counts from fcb.hdr.
  fcb.reset_for_open(hdr, decl.attributes, static_cast<std::uint32_t>(descriptor_image(decl).size()));

  if (hdr.record_length != decl.record_length()) return st.fail(err::invalid_record_declaration, path, true);
  if (int code = read_descriptors(file, st); code != 0) return code;

  if (purpose != Purpose::build && purpose != Purpose::inspect_records) {
    // The read-only mark goes on before the keys open, so that a halt while
    // they open lists the data file with it; the open's end sets the mode.
    if (st.read_only || look) fcb.mode = open_mode::read_only;
    // Receives the index of the key that failed, so that the halt text can name that key's file.
    std::size_t failed = 0;
    int code = key_files_.open_keys(file, fcb.op, st.read_only || look, &failed);
    if (code != 0) return st.fail(code, KeyFiles::path_for(path, decl, failed), false);
  }
  return 0;
}

bool fits_declaration(const DataHeader& h, const FileDecl& decl) {
  return h.signature == data_signature && h.record_length == decl.record_length() &&
         h.key_count == decl.keys.size() && (h.attributes & must_match_bits) == (decl.attributes & must_match_bits);
}

int Engine::check_header(FileVar& file, const DataHeader& h) {
  const FileDecl& decl = file.decl();
  // Tested first, so a file with a refused attribute reports a mismatch even if it does not fit
  // the declaration either.
  if ((h.attributes & fattr::refused) != 0) return err::data_file_mismatch;
  if (!fits_declaration(h, decl)) return err::invalid_record_declaration;
  return 0;
}

// A look changes nothing, so it cannot find out by opening for writing what
// the conversion's open would meet: it asks whether each companion could be.
int Engine::writable_or_refused(FileVar& file, OpenState& st) {
  if (st.read_only) return 0;  // the open for writing would fall back to read-only: 67
  auto& dos = core_.dos();
  // A companion that does not exist is not refused here.
  auto refused = [&](const std::string& path) { return dos.find_first(path, 0) && !dos.writable(path); };
  if (file.memo_control.handle >= 0) {
    std::string memo = table_.path_of(file.memo_control.handle, names::replace_extension(file.fcb.path, ".MEM"));
    if (refused(memo)) return st.fail(platform::dos_error::access_denied, memo, false);
  }
  for (const KeyControl& key : file.keys)
    if (key.open && refused(key.path)) return st.fail(platform::dos_error::access_denied, key.path, false);
  return 0;
}

// `at` runs through the descriptors in file order: all fields, then each key directly followed by
// its components. With 2 fields and a first key of 3 components, the second key starts after 2
// field, 1 key and 3 component descriptors. Leaving out one step would make everything behind it
// read as the wrong thing.
int Engine::read_descriptors(FileVar& file, OpenState& st) {
  Fcb& fcb = file.fcb;
  const FileDecl& decl = file.decl();
  std::uint64_t at = DataHeader::size;
  // The record length is the declaration's by now, 5 or more.
  const std::uint32_t data_length = fcb.hdr.record_length - std::uint32_t{record::prefix_size};
  // The field descriptors are only counted, one at a time: a count the file
  // does not hold asks for no buffer. A field beyond the record is no
  // description of this file.
  for (unsigned i = 0; i < fcb.hdr.field_count; ++i, at += field_desc::size) {
    std::array<std::uint8_t, field_desc::size> d{};
    if (io_.read_at(fcb.handle, at, d) < d.size()) return st.fail(err::invalid_record_declaration, fcb.path, true);
    if (!fits_record(decode_field(d), data_length)) return st.fail(err::invalid_data_file, fcb.path, true);
  }

  if (file.has_memo()) {
    std::string memo_path = names::replace_extension(fcb.path, ".MEM");
    // A declaration without a memo length counts as 0.
    if (decl.memo_length.value_or(0) != fcb.hdr.memo_length)
      return st.fail(err::invalid_record_declaration, memo_path, true);
    const bool look = st.purpose == Purpose::inspect || st.purpose == Purpose::inspect_records;
    if (int code = open_memo(file, st.read_only || look); code != 0)
      return st.fail(code, memo_path, false);
  }

  for (std::size_t k = 0; k < decl.keys.size(); ++k) {
    const KeyDecl& key = decl.keys[k];
    std::string key_path = KeyFiles::path_for(fcb.path, decl, k);
    std::array<std::uint8_t, key_desc::size> d{};
    if (io_.read_at(fcb.handle, at, d) < d.size()) return st.fail(err::invalid_key_file, key_path, true);
    at += d.size();
    // The component count is one byte, so 255 places hold any count the file can give.
    std::array<KeyComponent, 255> comps{};
    const std::size_t n = d[key_desc::off_components];
    for (std::size_t c = 0; c < n; ++c, at += key_desc::component_size) {
      std::array<std::uint8_t, key_desc::component_size> cd{};
      if (io_.read_at(fcb.handle, at, cd) < cd.size()) return st.fail(err::invalid_key_file, key_path, true);
      comps[c] = decode_component(cd);
    }
    if (!fits_record(std::span<const KeyComponent>(comps.data(), n), fcb.hdr.field_count, data_length))
      return st.fail(err::invalid_key_file, key_path, true);
    // Indexes are excused from the comparison of length and flags, but their components have
    // already been checked against the record.
    if (!key.is_index() && (d[key_desc::off_length] != key.length() ||
                            (d[key_desc::off_attr] & key_flag_bits) != (key.attr & key_flag_bits)))
      return st.fail(err::invalid_key_declaration, key_path, true);
  }
  return 0;
}

int Engine::open_memo(FileVar& file, bool read_only) {
  auto& dos = core_.dos();
  std::string name = names::replace_extension(file.fcb.path, ".MEM");
  int h = dos.open(name, read_only ? io_.read_only_mode() : io_.default_mode());
  if (h < 0) {
    int e = dos.last_error();
    // A missing memo file gets the code set in the core's info; other DOS errors are passed on as
    // they are.
    return e == platform::dos_error::file_not_found ? core_.info().missing_memo_code : e;
  }
  std::string path = dos.qualify(name);
  if (path.empty()) path = name;
  if (!table_.enter({h, path, OpenKind::memo, &file, {}})) {
    dos.close(h);
    return err::file_already_open;
  }
  // Stored before the header is checked, so that discard_open closes the memo file if the check
  // fails.
  file.memo_control.handle = h;
  auto& hdr = file.memo_control.header;
  if (io_.read_at(h, 0, hdr) < hdr.size() || le::get16(hdr, 0) != memo_signature) return err::invalid_memo_file;
  return 0;
}

void Engine::repair_create_bit(FileVar& file) {
  Fcb& fcb = file.fcb;
  if (!fcb.create_bit_differs) return;
  fcb.create_bit_differs = false;
  // The header cannot be written through a read-only handle; the file is
  // used as it is.
  if (fcb.is_read_only()) return;
  // The whole header is read from disk again and only the attribute word is changed, so the other
  // fields go back as the file has them.
  std::array<std::uint8_t, DataHeader::size> raw{};
  if (io_.read_at(fcb.handle, 0, raw) < raw.size()) core_.halt(fcb.path, err::invalid_data_file);
  // Clears the create bit, then takes it from the declaration. The other attribute bits keep their
  // value from disk.
  std::uint16_t attrs = static_cast<std::uint16_t>((le::get16(raw, DataHeader::off_attributes) & ~fattr::create) |
                                                   (file.decl().attributes & fattr::create));
  le::put16(raw, DataHeader::off_attributes, attrs);
  fcb.hdr.attributes = attrs;
  io_.write_at(fcb.handle, 0, raw);
  fcb.written = true;
  io_.commit(fcb.handle);
}

// Serves a failure at any step: a negative handle marks a data or memo file that was not opened
// and is skipped. Both handles are reset to -1, so a later discard does not close them twice.
void Engine::discard_open(FileVar& file) {
  auto& dos = core_.dos();
  for (std::size_t k = 0; k < file.keys.size(); ++k) key_files_.close(file, k);
  if (file.memo_control.handle >= 0) {
    table_.remove(file.memo_control.handle);
    dos.close(file.memo_control.handle);
    file.memo_control.handle = -1;
  }
  if (file.fcb.handle >= 0) {
    table_.remove(file.fcb.handle);
    dos.close(file.fcb.handle);
    file.fcb.handle = -1;
  }
  file.fcb.mode = open_mode::closed;
  file.fcb.path.clear();
}

}  // namespace kt::files
