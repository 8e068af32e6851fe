/*
 * Turns the bytes at the start of a data file into a Schema, and judges whether a file so
 * described could be opened. read_schema opens the file and hands the handle to parse, which
 * decodes the header and then walks the field, key, text and dimension entries with one running
 * offset. An entry that cannot be read ends the parse with an error, while a readable descriptor
 * that does not fit is only noted in the schema's refusal. open_refusal works later, from the
 * finished schema and a directory lookup.
 */
#include "tools/ktfile/schema.h"

#include <array>

#include "files/file_name.h"
#include "keys/key_tree.h"
#include "runtime/core/error_table.h"
#include "runtime/core/little_endian.h"

namespace kt::ktfile {


// Compares exactly, letter case included, and returns the first match when two fields share a
// label.
int Schema::field_index(const std::string& label) const {
  for (std::size_t i = 0; i < decl.fields.size(); ++i)
    if (decl.fields[i].label == label) return static_cast<int>(i);
  return -1;
}

std::string trimmed_name(const std::uint8_t* bytes, std::size_t width) {
  // Takes the full width first, since a stored name need not end in a zero. Only the tail is
  // trimmed: blanks or zeros inside the name stay, and an all-blank name becomes "".
  std::string s(reinterpret_cast<const char*>(bytes), width);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

long read_fully(platform::DosFiles& dos, int h, std::uint8_t* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    // A short read is not yet the end of the file; only a read of 0 bytes is. If 10 bytes are
    // wanted and reads give 6, then 0, the result is 6. An error on a later read gives -1 and
    // drops the count so far.
    const long got = dos.read(h, out + done, n - done);
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long>(done);
}

namespace {

// Reads `n` bytes at `at`; false when the file ends first.
bool read_exact(platform::DosFiles& dos, int h, std::uint64_t at, std::uint8_t* out, std::size_t n) {
  // Seeks from the start each time, so callers need not care where the previous read left the
  // handle. A read error gives -1, which also fails the comparison with n.
  if (dos.seek(h, static_cast<std::int64_t>(at), platform::SeekOrigin::start) < 0) return false;
  return read_fully(dos, h, out, n) == static_cast<long>(n);
}

// The label of a stored name: the part after "PFX:" when it has the file's
// prefix, else the whole name.
std::string label_of(const std::string& name, const std::string& prefix) {
  std::string p = prefix;
  while (!p.empty() && p.back() == ' ') p.pop_back();
  // The size test comes first so that name[p.size()] exists. With prefix "CEN ", trimmed to "CEN",
  // the name "CEN:STATE" gives "STATE", but "CENSUS" stays whole because no colon follows the
  // prefix.
  if (name.size() > p.size() && name.compare(0, p.size(), p) == 0 && name[p.size()] == ':')
    return name.substr(p.size() + 1);
  return name;
}

// The first descriptor that does not fit its file, as the programs' open
// refuses it: its message, its code and what is wrong.
void refuse(Schema& s, int code, const std::string& what) {
  // An empty refusal means none so far, so later misfits leave the first message in place. Parsing
  // goes on afterwards, which lets a refused file still be shown in full.
  if (s.refusal.empty()) s.refusal = std::string(error_message(code)) + " (error " + std::to_string(code) + "): " + what;
}

// Takes the schema by value with its name, path and file_size already set; the size check and the
// past-the-end messages rely on file_size. On failure the partly filled copy is dropped and only
// `error` reaches the caller.
std::optional<Schema> parse(platform::DosFiles& dos, int h, Schema s, std::string& error) {
  std::array<std::uint8_t, files::DataHeader::size> raw{};
  if (s.file_size < raw.size() || !read_exact(dos, h, 0, raw.data(), raw.size())) {
    error = "not a data file: " + std::to_string(s.file_size) + " bytes, shorter than the 85-byte header";
    return std::nullopt;
  }
  s.header = files::DataHeader::decode(raw);
  // Must precede any use of the header's counts, which steer the loops below.
  if (s.header.signature != files::data_signature) {
    error = "not a data file: no data file signature at the start";
    return std::nullopt;
  }
  const auto& hd = s.header;
  files::FileDecl& d = s.decl;
  d.prefix = hd.prefix;
  // The in-use bit tells of the file's present state, not its layout, so the declaration leaves it
  // out. The header keeps it, and open_refusal tests it there.
  d.attributes = static_cast<std::uint16_t>(hd.attributes & ~files::fattr::in_use);
  d.record_label = hd.record_label;
  d.memo_label = hd.memo_label;
  d.further = hd.further;
  d.memo_width = hd.memo_width;
  if (s.has_memo()) d.memo_length = hd.memo_length;

  if (hd.record_length < files::record::prefix_size)
    refuse(s, err::invalid_data_file,
           "a record length of " + std::to_string(hd.record_length) + ", shorter than the record prefix");
  // The subtraction is unsigned: without the zero case, a record length below the prefix size
  // would wrap to a huge number and the fit checks below would compare against that.
  const std::uint32_t data_length =
      hd.record_length < files::record::prefix_size ? 0u : hd.record_length - std::uint32_t{files::record::prefix_size};
  std::uint64_t at = files::DataHeader::size;
  auto past_end = [&](const std::string& what) {
    error = what + " runs past the end of the file (" + std::to_string(s.file_size) + " bytes)";
    return std::nullopt;
  };
  for (unsigned i = 0; i < hd.field_count; ++i) {
    std::array<std::uint8_t, files::field_desc::size> b{};
    if (!read_exact(dos, h, at, b.data(), b.size())) return past_end("field descriptor " + std::to_string(i + 1));
    at += b.size();
    std::string name = trimmed_name(b.data() + files::field_desc::off_name, files::field_desc::name_width);
    files::FieldDecl f = files::decode_field(b);
    f.label = label_of(name, d.prefix);
    if (!files::fits_record(f, data_length))
      refuse(s, err::invalid_data_file,
             "field descriptor " + std::to_string(i + 1) + " (" + name + ") at offset " +
                         std::to_string(f.offset) + ", " + std::to_string(f.length) +
                         " bytes long, does not fit the record's " + std::to_string(data_length) + " data bytes");
    // Pushed even when refused, and together with the stored name, so decl.fields and field_names
    // keep the same indexes. The keys below do the same.
    d.fields.push_back(f);
    s.field_names.push_back(name);
  }
  for (unsigned k = 0; k < hd.key_count; ++k) {
    std::array<std::uint8_t, files::key_desc::size> b{};
    if (!read_exact(dos, h, at, b.data(), b.size())) return past_end("key descriptor " + std::to_string(k + 1));
    at += b.size();
    std::string name = trimmed_name(b.data() + files::key_desc::off_name, files::key_desc::name_width);
    files::KeyDecl key{};
    key.label = label_of(name, d.prefix);
    key.attr = b[files::key_desc::off_attr];
    // The components follow their key descriptor directly, so `at` must move past each one for the
    // next key descriptor to be found.
    for (unsigned c = 0; c < b[files::key_desc::off_components]; ++c) {
      std::array<std::uint8_t, files::key_desc::component_size> cb{};
      if (!read_exact(dos, h, at, cb.data(), cb.size()))
        return past_end("key descriptor " + std::to_string(k + 1));
      at += cb.size();
      key.components.push_back(files::decode_component(cb));
    }
    if (!files::fits_record(key.components, hd.field_count, data_length))
      refuse(s, err::invalid_key_file,
             "key descriptor " + std::to_string(k + 1) + " (" + name +
                 ") has a component beyond the record's fields or its " + std::to_string(data_length) + " data bytes");
    // The key's values are as long as its components together; a length
    // the 8-bit key length cannot hold would wrap.
    std::size_t length = 0;
    // Summed in a size_t so the true total is seen: lengths of 200 and 100 give 300 here, where 8
    // bits would leave 44.
    for (const auto& c : key.components) length += c.length;
    if (length > keys::max_key_length)
      refuse(s, err::invalid_key_file,
             "key descriptor " + std::to_string(k + 1) + " (" + name + ") has components of " +
                 std::to_string(length) + " bytes, beyond the " + std::to_string(keys::max_key_length) +
                 " bytes a key node can hold two entries of");
    d.keys.push_back(key);
    s.key_names.push_back(name);
  }
  // Text entries: length + 1, the characters and a 0 byte.
  for (unsigned t = 0; t < hd.text_count; ++t) {
    std::array<std::uint8_t, 2> lb{};
    if (!read_exact(dos, h, at, lb.data(), lb.size())) return past_end("text entry " + std::to_string(t + 1));
    std::uint16_t stored = le::get16(lb, 0);
    std::string text(stored, '\0');
    // The stored length counts the closing zero, so 0 is no valid entry and pop_back would have
    // nothing to remove. "ABC" is stored with length 4 and takes 2 + 4 = 6 bytes.
    if (stored == 0 ||
        !read_exact(dos, h, at + 2, reinterpret_cast<std::uint8_t*>(text.data()), stored))
      return past_end("text entry " + std::to_string(t + 1));
    text.pop_back();  // the 0 byte
    d.text_entries.push_back(text);
    at += 2 + stored;
  }
  // Dimension entries: 6 + 4 m bytes, m at offset 2.
  for (unsigned n = 0; n < hd.dimension_count; ++n) {
    std::array<std::uint8_t, 6> head{};
    if (!read_exact(dos, h, at, head.data(), head.size()))
      return past_end("dimension entry " + std::to_string(n + 1));
    // `at` has not moved since the head was read, so the whole entry, head included, is read again
    // into one buffer. With m = 3 that is 6 + 12 = 18 bytes.
    std::vector<std::uint8_t> entry(6 + 4u * le::get16(head, 2));
    if (!read_exact(dos, h, at, entry.data(), entry.size()))
      return past_end("dimension entry " + std::to_string(n + 1));
    d.dimension_entries.push_back(entry);
    at += entry.size();
  }
  s.descriptor_end = at;
  return s;
}

}  // namespace

std::optional<Schema> read_schema(platform::DosFiles& dos, const std::string& path, std::string& error) {
  std::string name = path;
  int h = dos.open(name, platform::mode::read | platform::mode::deny_write);
  // The second try is made only for a missing file whose name has no extension; a sharing
  // violation on the bare name is reported as it is. From here `name` is the one that opened.
  if (h < 0 && dos.last_error() == platform::dos_error::file_not_found && files::names::extension_of(name).empty()) {
    name += ".DAT";
    h = dos.open(name, platform::mode::read | platform::mode::deny_write);
  }
  if (h < 0) {
    // Describes the last open tried, so after the ".DAT" retry the message is about that name.
    error = dos.last_error() == platform::dos_error::file_not_found ? "no such file"
            : dos.extended_error() == platform::dos_error::sharing_violation
                ? "in use by another program (sharing violation)"
                : "cannot be opened (DOS error " + std::to_string(dos.last_error()) + ")";
    return std::nullopt;
  }
  Schema s;
  s.name = name;
  s.path = dos.qualify(name);
  if (s.path.empty()) s.path = name;
  std::int64_t size = dos.seek(h, 0, platform::SeekOrigin::end);
  // A failed seek counts as size 0, which parse then rejects as shorter than the header.
  s.file_size = size < 0 ? 0 : static_cast<std::uint64_t>(size);
  auto out = parse(dos, h, std::move(s), error);
  // Reached whether or not parse succeeded, so the handle does not stay open after a rejected
  // file.
  dos.close(h);
  return out;
}

std::string open_refusal(platform::DosFiles& dos, const Schema& s) {
  const auto& h = s.header;
  // The tests run in order and the first that holds gives the answer, so a file left in use with a
  // log beside it is reported as in use.
  if (h.attributes & files::fattr::in_use)
    return "left in use: the in-use bit is set (a program stopped while it held the file)";
  if (h.recovery != 0) return "left interrupted: the recovery marker is set";
  // Built from the full path, so the lookup does not depend on the current directory when the path
  // was resolved.
  std::string log = files::names::replace_extension(s.path, ".LOG");
  if (dos.find_first(log, 0)) return "has a transaction log (" + log + "): a run was stopped inside a transaction";
  if (h.attributes & files::fattr::refused) return "refused by every program: attribute bit 4 is set";
  if (h.attributes & (files::fattr::owner_keyed | files::fattr::scrambled))
    return "owner-keyed or scrambled: the programs cannot read it";
  return "";
}

}  // namespace kt::ktfile
