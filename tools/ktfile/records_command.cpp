// ktfile records FILE: the records of any data file, read through the
// engine with the declaration its own header gives.
#include "tools/ktfile/cli.h"
#include "tools/ktfile/names.h"
#include "tools/ktfile/reader.h"
#include "tools/ktfile/rows.h"
#include "tools/ktfile/target.h"

namespace kt::ktfile {

namespace {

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

}  // namespace

int run_records(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
  Args a(argv, {"--deleted", "--raw"}, {"--format"});
  if (a.help()) return out << records_help, exit_ok;
  if (!a.ok()) return usage_error(err, "records", a.error(), records_usage);
  RowFormat format = RowFormat::csv;
  if (!parse_row_format(a.value("--format", "csv"), format)) return usage_error(err, "records", "--format is csv or jsonl", records_usage);
  if (a.plain().size() != 1) return usage_error(err, "records", "name one data file", records_usage);
  const bool deleted = a.has("--deleted"), raw = a.has("--raw");

  Target t = open_target(a.plain()[0]);
  if (!t.schema) return err << "ktfile records: " << t.error << "\n", exit_fault;
  const Schema& s = *t.schema;
  DataFile file(*t.session, s);
  if (std::string why = file.open(true); !why.empty()) return err << "ktfile records: " << why << "\n", exit_fault;
  if (!file.warning().empty()) err << "ktfile records: " << file.warning() << "\n";

  std::vector<std::string> names{"record"};
  if (deleted) names.push_back("deleted");
  if (raw) {
    names.push_back("status");
    names.push_back("link");
  }
  for (const auto& n : s.field_names) {
    names.push_back(text_of_name(n));
    if (raw) names.push_back(names.back() + " raw");
  }
  if (s.has_memo()) names.push_back(memo_column(s));
  auto writer = make_row_writer(format, out);
  writer->header(names);

  std::vector<Cell> row;
  std::string why = file.for_each(deleted, [&](const Slot& slot) {
    row.clear();
    row.push_back(Cell{CellKind::integer, std::to_string(slot.number), slot.number, 0});
    if (deleted) row.push_back(Cell{CellKind::boolean, slot.deleted ? "true" : "false", 0, 0});
    if (raw) {
      std::uint8_t st = slot.status;
      row.push_back(Cell{CellKind::raw, hex_of({&st, 1}), 0, 0});
      row.push_back(Cell{CellKind::integer, std::to_string(slot.link), slot.link, 0});
    }
    for (const auto& f : s.decl.fields) {
      row.push_back(decode_field(f, slot.data));
      if (raw) {
        bool fits = static_cast<std::size_t>(f.offset) + f.length <= slot.data.size();
        row.push_back(fits ? Cell{CellKind::raw, hex_of(slot.data.subspan(f.offset, f.length)), 0, 0} : Cell{});
      }
    }
    if (s.has_memo()) row.push_back(slot.deleted ? Cell{} : Cell{CellKind::text, text_of(slot.memo), 0, 0});
    writer->row(row);
  });
  out.flush();
  if (!why.empty()) return err << "ktfile records: " << why << "\n", exit_fault;
  return exit_ok;
}

}  // namespace kt::ktfile
