// ktfile schema, records and keys: what a data file holds, read through the
// engine with the declaration its own header and descriptors give.
#include <iomanip>
#include <set>
#include <sstream>

#include "files/key_file.h"
#include "tools/ktfile/cli.h"
#include "tools/ktfile/names.h"
#include "tools/ktfile/reader.h"
#include "tools/ktfile/rows.h"
#include "tools/ktfile/target.h"

namespace kt::ktfile {

namespace {

// The short form goes with a usage error on err; the long text below answers --help on out with
// exit status 0.
constexpr const char* schema_usage = "ktfile schema FILE";
constexpr const char* schema_help =
    "usage: ktfile schema FILE\n"
    "\n"
    "Shows what a data file says about itself: the header's fields (counts,\n"
    "record length, data offset, free chain, labels, memo, change stamp), the\n"
    "fields (name, type, offset, length, digits and places), the keys and\n"
    "indexes (name, key file, flags, length, components) and the record and\n"
    "deleted counts. Reads the file only.\n"
    "\n"
    "Exit status: 0 shown, 1 the file is no data file or cannot be read,\n"
    "2 usage error.\n";

// The options named here must agree with the two lists run_records gives to Args: --deleted and
// --raw stand alone, --format takes a value.
constexpr const char* records_usage = "ktfile records FILE [--format csv|jsonl] [--deleted] [--raw]";
constexpr const char* records_help =
    "usage: ktfile records FILE [--format csv|jsonl] [--deleted] [--raw]\n"
    "\n"
    "Writes the live records of a data file on standard output, in record\n"
    "order, with the memo (the remarks) as a column: CSV (RFC 4180, a header\n"
    "row of field names; the default) or JSON lines (one object a record).\n"
    "Every type is decoded: DECIMAL as its decimal number, REAL, LONG, SHORT\n"
    "and BYTE as numbers, text with trailing blanks trimmed and converted from\n"
    "code page 437 to UTF-8. The first column is the record number.\n"
    "\n"
    "  --format csv|jsonl  the output format (csv)\n"
    "  --deleted           include deleted slots, with a column \"deleted\"\n"
    "  --raw               add each field's stored bytes in hexadecimal, and\n"
    "                      the slot's status byte and record link\n"
    "\n"
    "A file left in use, interrupted or with a transaction log is refused, as\n"
    "the programs refuse it. Exit status: 0 every record written, 1 the file\n"
    "could not be read to its end (what was read is written), 2 usage error.\n";

constexpr const char* keys_usage = "ktfile keys FILE [KEY] [--format csv|jsonl]";
constexpr const char* keys_help =
    "usage: ktfile keys FILE [KEY] [--format csv|jsonl]\n"
    "\n"
    "Without KEY, lists the file's keys and indexes with their key files and\n"
    "entry counts. With KEY (its name, as CEN:NAME_KEY or NAME_KEY, or its\n"
    "number from 1), writes the key's entries in key order: the record number\n"
    "and the value of each component, decoded by its type. Text components\n"
    "show as the key holds them: upper-cased where the key ignores case.\n"
    "\n"
    "Exit status: 0 shown, 1 the key file cannot be read, 2 usage error.\n";

// Gives two answers: the format, and in ok whether the word was known. An unknown word still
// returns csv, so the caller has to test ok before using the result. A missing option counts as
// "csv", and the match is exact, so "CSV" is refused.
RowFormat format_of(const Args& a, bool& ok) {
  std::string f = a.value("--format", "csv");
  ok = f == "csv" || f == "jsonl";
  return f == "jsonl" ? RowFormat::jsonl : RowFormat::csv;
}

// Text longer than w is returned whole, not cut. The size test also keeps the unsigned subtraction
// from wrapping round to a huge count.
std::string pad(const std::string& s, std::size_t w) { return s.size() >= w ? s : s + std::string(w - s.size(), ' '); }

// Prints from the schema alone and reads no records. The field_names and key_names lists must run
// parallel to decl.fields and decl.keys, because one index is used for both.
void print_schema(const Schema& s, std::ostream& out) {
  const auto& h = s.header;
  out << "File            " << s.path << " (" << s.file_size << " bytes)\n";
  out << "Prefix          " << text_of({reinterpret_cast<const std::uint8_t*>(h.prefix.data()), h.prefix.size()})
      << "\n";
  // Formatted in a stream of its own so that hex, upper case and the zero fill do not stick to out
  // and alter the numbers printed after it.
  std::ostringstream attrs;
  attrs << "0x" << std::hex << std::uppercase << std::setw(4) << std::setfill('0') << h.attributes;
  out << "Attributes      " << attrs.str() << " (" << attribute_words(h.attributes) << ")\n";
  // A header may claim more deleted slots than it has slots; 0 is then shown in place of a wrapped
  // difference. Normally 10 slots with 3 deleted show 7 live.
  out << "Records         " << h.record_count << " slots, " << h.deleted_count << " deleted, "
      << (h.record_count >= h.deleted_count ? h.record_count - h.deleted_count : 0) << " live\n";
  // The data part is the record length less 5, so 105 shows 100, and a length under 5 shows 0.
  out << "Record length   " << h.record_length << " (" << (h.record_length >= 5 ? h.record_length - 5 : 0)
      << " data bytes)\n";
  out << "Data offset     " << h.data_offset << "\n";
  out << "Last record     " << h.last_record << "\n";
  out << "First record    " << h.first_record << "\n";
  out << "Free chain head " << h.free_head << "\n";
  // The unsigned{} makes a byte-sized count print as a number and not as a character.
  out << "Counts          " << h.field_count << " fields, " << unsigned{h.key_count} << " keys and indexes, "
      << h.text_count << " text entries, " << h.dimension_count << " dimension entries\n";
  auto quoted = [](const std::string& t) { return "\"" + t + "\""; };
  out << "Labels          record " << quoted(h.record_label) << ", memo " << quoted(h.memo_label) << ", further "
      << quoted(h.further) << "\n";
  if (s.has_memo()) out << "Memo            " << h.memo_length << " bytes in " << memo_column(s) << " (width " << h.memo_width << ")\n";
  else out << "Memo            none (memo length " << h.memo_length << ", width " << h.memo_width << ")\n";
  out << "Recovery marker " << h.recovery << "\n";
  // An empty string from either conversion means the stamp gives no date or time; its raw number
  // is then printed in brackets so the stored value can still be seen.
  std::string date = iso_date(static_cast<std::int32_t>(h.change_date)),
              time = iso_time(static_cast<std::int32_t>(h.change_time));
  out << "Changed         " << (date.empty() ? "(no date " + std::to_string(h.change_date) + ")" : date) << " "
      << (time.empty() ? "(no time " + std::to_string(h.change_time) + ")" : time) << "\n";
  out << "Checksum        " << h.checksum << "\n";

  out << "\nFields (" << s.decl.fields.size() << ")\n";
  out << "  No. Name             Type     Offset Length Digits Places\n";
  for (std::size_t i = 0; i < s.decl.fields.size(); ++i) {
    const auto& f = s.decl.fields[i];
    // setw holds for the next item only, so it is repeated for each number; the text columns are
    // left-aligned by pad instead.
    out << std::setw(5) << i + 1 << " " << pad(text_of({reinterpret_cast<const std::uint8_t*>(s.field_names[i].data()),
                                                         s.field_names[i].size()}),
                                                16)
        << " " << pad(type_name(f.type), 8) << " " << std::setw(6) << f.offset << " " << std::setw(6) << f.length;
    // Digits and places are shown for decimals alone; rows of other types end after the length.
    if (f.type == files::ftype::decimal) out << " " << std::setw(6) << unsigned{f.digits} << " " << std::setw(6) << unsigned{f.places};
    out << "\n";
  }
  out << "\nKeys and indexes (" << s.decl.keys.size() << ")\n";
  for (std::size_t k = 0; k < s.decl.keys.size(); ++k) {
    const auto& key = s.decl.keys[k];
    std::string file = split_path(key_path(s, k)).name;
    // Takes what follows the last dot; a name without a dot is shown whole, as npos + 1 is 0.
    auto ext = file.substr(file.find_last_of('.') + 1);
    // Unlike setw, hex and the zero fill stay on the stream. They are undone before the length is
    // written, or it and the following rows would come out in hexadecimal with zeros in front.
    out << std::setw(5) << k + 1 << " " << pad(s.key_names[k], 16) << " " << ext << "  " << key_flag_words(key.attr)
        << " (0x" << std::hex << std::uppercase << std::setw(2) << std::setfill('0') << unsigned{key.attr}
        << std::dec << std::setfill(' ') << "), length " << unsigned{key.length()} << "\n";
    for (const auto& c : key.components)
      out << "        " << pad(component_name(s, c), 16) << " " << pad(type_name(c.type), 8) << " offset "
          << c.offset << ", length " << unsigned{c.length} << "\n";
  }
}

}  // namespace

int run_schema(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
  Args a(argv, {}, {});
  // Help is tested before the argument errors, so --help answers even beside a wrong option. The
  // comma operator writes the text and then yields the exit status.
  if (a.help()) return out << schema_help, exit_ok;
  if (!a.ok()) return usage_error(err, "schema", a.error(), schema_usage);
  if (a.plain().size() != 1) return usage_error(err, "schema", "name one data file", schema_usage);
  Target t = open_target(a.plain()[0]);
  if (!t.schema) return err << "ktfile schema: " << t.error << "\n", exit_fault;
  print_schema(*t.schema, out);
  return exit_ok;
}

// Checks the arguments first, then opens the file, sends the column names, and streams one row per
// slot without holding the records in memory. A read that fails midway leaves the rows already
// written and ends in exit_fault.
int run_records(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
  Args a(argv, {"--deleted", "--raw"}, {"--format"});
  if (a.help()) return out << records_help, exit_ok;
  if (!a.ok()) return usage_error(err, "records", a.error(), records_usage);
  bool format_ok = true;
  RowFormat format = format_of(a, format_ok);
  if (!format_ok) return usage_error(err, "records", "--format is csv or jsonl", records_usage);
  if (a.plain().size() != 1) return usage_error(err, "records", "name one data file", records_usage);
  const bool deleted = a.has("--deleted"), raw = a.has("--raw");

  Target t = open_target(a.plain()[0]);
  if (!t.schema) return err << "ktfile records: " << t.error << "\n", exit_fault;
  const Schema& s = *t.schema;
  // The reader is built on the session and schema held by t, so t is declared first and is
  // destroyed last.
  DataFile file(*t.session, s);
  if (std::string why = file.open(true); !why.empty()) return err << "ktfile records: " << why << "\n", exit_fault;
  // Warnings go to err, which keeps them out of the CSV or JSON on out.
  if (!file.warning().empty()) err << "ktfile records: " << file.warning() << "\n";

  // The order of names set here has to match the order of cells pushed for each row below: record,
  // deleted, status, link, then each field with its raw column, and the memo last.
  std::vector<std::string> names{"record"};
  if (deleted) names.push_back("deleted");
  if (raw) {
    names.push_back("status");
    names.push_back("link");
  }
  for (const auto& n : s.field_names) {
    names.push_back(text_of({reinterpret_cast<const std::uint8_t*>(n.data()), n.size()}));
    // With --raw a field NAME yields two neighbouring columns, "NAME" and "NAME raw".
    if (raw) names.push_back(names.back() + " raw");
  }
  if (s.has_memo()) names.push_back(memo_column(s));
  auto writer = make_row_writer(format, out);
  writer->header(names);

  // One row vector is reused for all slots; it is cleared at the start of each.
  std::vector<Cell> row;
  std::string why = file.for_each(deleted, [&](const Slot& slot) {
    row.clear();
    // A number travels both as text and as an integer in the same cell.
    row.push_back(Cell{CellKind::integer, std::to_string(slot.number), slot.number, 0});
    if (deleted) row.push_back(Cell{CellKind::boolean, slot.deleted ? "true" : "false", 0, 0});
    if (raw) {
      // hex_of takes a range of bytes, so the status is copied to a local whose address can serve
      // as a range of one.
      std::uint8_t st = slot.status;
      row.push_back(Cell{CellKind::raw, hex_of({&st, 1}), 0, 0});
      row.push_back(Cell{CellKind::integer, std::to_string(slot.link), slot.link, 0});
    }
    for (const auto& f : s.decl.fields) {
      row.push_back(decode_field(f, slot.data));
      if (raw) {
        // The declaration comes from the file and may point past the slot, where subspan would be
        // undefined. Offset 90 with length 20 in 100 bytes reaches 110, so the raw column gets an
        // empty cell. The sum is made in size_t so that it cannot wrap in a narrower type.
        bool fits = static_cast<std::size_t>(f.offset) + f.length <= slot.data.size();
        row.push_back(fits ? Cell{CellKind::raw, hex_of(slot.data.subspan(f.offset, f.length)), 0, 0} : Cell{});
      }
    }
    // A deleted slot shows no memo text, but still gets a cell so that the columns stay in line.
    if (s.has_memo()) row.push_back(slot.deleted ? Cell{} : Cell{CellKind::text, text_of(slot.memo), 0, 0});
    writer->row(row);
  });
  // Flushed before a fault is reported, so the message follows the rows it refers to.
  out.flush();
  if (!why.empty()) return err << "ktfile records: " << why << "\n", exit_fault;
  return exit_ok;
}

namespace {

// The value is a copy of the key bytes, because the node buffer it comes from is overwritten by
// the next node read.
struct KeyEntry {
  std::uint32_t record;
  std::vector<std::uint8_t> value;
};

// The entries of key k in key order, along the leaf chain from the first
// leaf; halts (through the engine's node reads) on a node out of range.
std::string walk_key(Session& session, files::FileVar& var, std::size_t k, std::vector<KeyEntry>& out) {
  auto& kf = session.key_files();
  files::KeyControl& key = var.keys[k];
  const std::size_t es = key.header.entry_size;
  files::NodeBuffer node{};
  std::uint32_t n = key.header.root;
  // Shared by the descent and the leaf walk, so a leaf chain that leads back to a branch node is
  // caught as well as one that circles among leaves.
  std::set<std::uint32_t> seen;
  // Goes down depth - 1 levels: with depth 3 two branch nodes are read and n is then the first
  // leaf; with depth 1 the root itself is the leaf.
  for (unsigned level = 1; level < key.header.depth; ++level) {
    if (!seen.insert(n).second) return "the tree loops at node " + std::to_string(n);
    kf.get_node(var, k, n, node);
    if (files::node::count(node) == 0) return "node " + std::to_string(n) + " is empty";
    // In a branch node the entry's number is a child node, and entry 0 leads to the lowest keys;
    // in a leaf the same call gives a record number.
    n = files::node::entry_number(node, 0, es);
  }
  while (n != 0) {
    if (!seen.insert(n).second) return "the leaf chain loops at node " + std::to_string(n);
    kf.get_node(var, k, n, node);
    // The count stored in the node is capped at the whole entries that 499 bytes can hold. With
    // entries of 20 bytes that is 24, so a node claiming 200 is read only as far as 24.
    unsigned count = std::min<unsigned>(files::node::count(node), static_cast<unsigned>((512 - 13) / es));
    for (unsigned i = 0; i < count; ++i) {
      auto v = files::node::entry_value(node, i, es);
      out.push_back({files::node::entry_number(node, i, es), {v.begin(), v.end()}});
    }
    // A next number of 0 ends the chain, and a root of 0 in a tree without branch levels gives no
    // entries at all.
    n = files::node::next(node);
  }
  return "";
}

}  // namespace

// Without a key name it lists all keys from their headers; with one it collects the entries
// through walk_key and then writes them as rows.
int run_keys(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
  Args a(argv, {}, {"--format"});
  if (a.help()) return out << keys_help, exit_ok;
  if (!a.ok()) return usage_error(err, "keys", a.error(), keys_usage);
  bool format_ok = true;
  RowFormat format = format_of(a, format_ok);
  if (!format_ok) return usage_error(err, "keys", "--format is csv or jsonl", keys_usage);
  if (a.plain().empty() || a.plain().size() > 2) return usage_error(err, "keys", "name a data file and at most one key", keys_usage);

  Target t = open_target(a.plain()[0]);
  if (!t.schema) return err << "ktfile keys: " << t.error << "\n", exit_fault;
  const Schema& s = *t.schema;
  // -1 stands for "no key named" and selects the listing below; a named key that is not found
  // returns before that, as a usage error.
  int k = -1;
  if (a.plain().size() == 2) {
    k = find_key(s, a.plain()[1]);
    if (k < 0) return usage_error(err, "keys", s.path + " has no key " + a.plain()[1], keys_usage);
  }
  DataFile file(*t.session, s);
  if (std::string why = file.open(); !why.empty()) return err << "ktfile keys: " << why << "\n", exit_fault;
  auto& var = file.var();
  auto& kf = t.session->key_files();
  // Index files are opened on first use, as key-order reading opens them.
  auto open_index = [&](std::size_t n) {
    // Only indexes are opened here. A key that is not open and is no index stays closed, and the
    // caller gets false.
    if (!var.keys[n].open && s.decl.keys[n].is_index()) kf.open(var, n, files::op::set, var.fcb.is_read_only());
    return var.keys[n].open;
  };

  if (k < 0) {
    std::string why;
    // Engine calls run inside guarded, which hands back a halt as a failure that can be described;
    // lines printed before the halt remain.
    auto failure = t.session->guarded([&] {
      out << "  No. Name             File                 Entries  Depth  Nodes\n";
      for (std::size_t n = 0; n < s.decl.keys.size(); ++n) {
        std::string file_name = split_path(key_path(s, n)).name;
        out << std::setw(5) << n + 1 << " " << pad(s.key_names[n], 16) << " " << pad(file_name, 18) << " ";
        // An index without a file gets a note on its line, and the listing goes on to the next
        // key.
        if (!open_index(n)) {
          out << "(no index file)\n";
          continue;
        }
        const auto& h = var.keys[n].header;
        out << std::setw(9) << h.entry_count << " " << std::setw(6) << h.depth << " " << std::setw(6) << h.node_count
            << "\n";
      }
    });
    if (failure) return err << "ktfile keys: " << failure->describe() << "\n", exit_fault;
    return exit_ok;
  }

  const auto idx = static_cast<std::size_t>(k);
  const auto& key = s.decl.keys[idx];
  std::vector<KeyEntry> entries;
  std::string why;
  auto failure = t.session->guarded([&] {
    if (!open_index(idx)) {
      why = key_path(s, idx) + ": no index file (an index is made by a rebuild of the keys)";
      return;
    }
    std::string fault = walk_key(*t.session, var, idx, entries);
    if (!fault.empty()) why = var.keys[idx].path + ": " + fault;
  });
  // A halt in the engine ends here with no rows written. A fault that walk_key reports in words is
  // kept in why instead, and the entries gathered up to it are still written.
  if (failure) return err << "ktfile keys: " << failure->describe() << "\n", exit_fault;

  std::vector<std::string> names{"record"};
  for (const auto& c : key.components) names.push_back(component_name(s, c));
  auto writer = make_row_writer(format, out);
  writer->header(names);
  std::vector<Cell> row;
  for (const auto& e : entries) {
    row.clear();
    row.push_back(Cell{CellKind::integer, std::to_string(e.record), e.record, 0});
    // Splits the stored key bytes into one cell per component, in the order of the header names.
    for (auto& cell : component_values(s, key, e.value)) row.push_back(std::move(cell));
    writer->row(row);
  }
  out.flush();
  if (!why.empty()) return err << "ktfile keys: " << why << "\n", exit_fault;
  return exit_ok;
}

}  // namespace kt::ktfile
