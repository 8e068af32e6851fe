// Rows of cells written as CSV (RFC 4180: a header row of names, fields
// quoted where they hold a comma, a quote or a line break, CRLF line ends)
// or as JSON lines (one object per row, numbers as numbers).
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tools/ktfile/cells.h"

namespace kt::ktfile {

enum class RowFormat { csv, jsonl };

class RowWriter {
 public:
  virtual ~RowWriter() = default;
  virtual void header(const std::vector<std::string>& names) = 0;
  virtual void row(const std::vector<Cell>& cells) = 0;
};

std::unique_ptr<RowWriter> make_row_writer(RowFormat format, std::ostream& out);
// The format a --format value names: "csv" or "jsonl"; false for another.
bool parse_row_format(const std::string& name, RowFormat& format);

std::string csv_field(const std::string& text);
std::string json_string(const std::string& text);

}  // namespace kt::ktfile
