// One data file as CSV or JSON lines, the columns of `ktfile records`; with
// --partial what was left out goes in the same stream: CSV a last column
// "left_out" (a row of its own for each gap, with the first record number
// not exported), JSON lines an object {"left_out": {...}} for each.
#include <cerrno>
#include <cstring>
#include <fstream>

#include "tools/ktfile/cells.h"
#include "tools/ktfile/export.h"
#include "tools/ktfile/names.h"
#include "tools/ktfile/reader.h"
#include "tools/ktfile/rows.h"

namespace kt::ktfile {

std::string export_rows(Session& session, const std::vector<Schema>& files, const std::string& temp, RowFormat format,
                        std::ostream& log, std::ostream& warn, std::vector<LeftOut>& left_out, bool partial) {
  std::ofstream out(temp, std::ios::binary | std::ios::trunc);
  if (!out) return temp + ": " + std::strerror(errno);
  auto writer = make_row_writer(format, out);
  const bool left_column = partial && format == RowFormat::csv;
  std::vector<std::string> names;
  std::vector<Cell> row;
  // The CSV row of a gap: the first record number not exported and the reason.
  const auto gap_row = [&](const LeftOut& l) {
    row.assign(names.size(), Cell{});
    if (l.record) row.front() = Cell{CellKind::integer, std::to_string(*l.record), *l.record, 0};
    row.back() = Cell{CellKind::text, l.reason, 0, 0};
    writer->row(row);
  };
  if (files.empty() && left_column) {  // the file's layout cannot be read
    names = {"record", "left_out"};
    writer->header(names);
    for (const auto& l : left_out) gap_row(l);
  }
  for (const auto& s : files) {
    names = {"record"};
    for (const auto& n : s.field_names) names.push_back(text_of_name(n));
    if (s.has_memo()) names.push_back(memo_column(s));
    if (left_column) names.push_back("left_out");
    writer->header(names);
    DataFile file(session, s);
    if (std::string why = file.open(true); !why.empty()) {
      note_left_out(left_out, s, why, 0, 0);
      if (left_column) gap_row(left_out.back());
      continue;
    }
    if (!file.warning().empty()) warn << "ktfile export: " << file.warning() << "\n";
    std::uint32_t rows = 0, last = 0;
    std::string why = file.for_each(false, [&](const Slot& slot) {
      row.clear();
      row.push_back(Cell{CellKind::integer, std::to_string(slot.number), slot.number, 0});
      for (const auto& f : s.decl.fields) row.push_back(decode_field(f, slot.data));
      if (s.has_memo()) row.push_back(Cell{CellKind::text, text_of(slot.memo), 0, 0});
      if (left_column) row.push_back(Cell{});
      writer->row(row);
      ++rows;
      last = slot.number;
      stop_if_signalled();
    });
    if (!why.empty()) note_left_out(left_out, s, why, last, rows);
    log << s.path << ": " << rows << (rows == 1 ? " record\n" : " records\n");
    if (left_column && !why.empty()) gap_row(left_out.back());
  }
  if (partial && format == RowFormat::jsonl) {
    for (const auto& l : left_out) {
      out << "{\"left_out\": {\"file\": " << json_string(l.file) << ", \"record\": "
          << (l.record ? std::to_string(*l.record) : "null") << ", \"reason\": " << json_string(l.reason)
          << ", \"records\": " << (l.records ? std::to_string(l.records) : "null") << "}}\n";
    }
  }
  out.close();
  return out ? "" : temp + ": " + std::strerror(errno);
}

}  // namespace kt::ktfile
