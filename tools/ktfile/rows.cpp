#include "tools/ktfile/rows.h"

#include <cstdio>

namespace kt::ktfile {

std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

namespace {

class CsvWriter : public RowWriter {
 public:
  explicit CsvWriter(std::ostream& out) : out_(out) {}
  void header(const std::vector<std::string>& names) override {
    std::vector<Cell> cells;
    for (const auto& n : names) cells.push_back(Cell{CellKind::text, n, 0, 0});
    row(cells);
  }
  void row(const std::vector<Cell>& cells) override {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i) out_ << ',';
      out_ << csv_field(cells[i].text);
    }
    out_ << "\r\n";
  }

 private:
  std::ostream& out_;
};

class JsonLinesWriter : public RowWriter {
 public:
  explicit JsonLinesWriter(std::ostream& out) : out_(out) {}
  void header(const std::vector<std::string>& names) override {
    keys_.clear();
    for (const auto& n : names) keys_.push_back(json_string(n));
  }
  void row(const std::vector<Cell>& cells) override {
    out_ << '{';
    for (std::size_t i = 0; i < cells.size() && i < keys_.size(); ++i) {
      if (i) out_ << ", ";
      out_ << keys_[i] << ": ";
      const Cell& c = cells[i];
      if (c.kind == CellKind::null) out_ << "null";
      else if (c.is_number() || c.kind == CellKind::boolean) out_ << c.text;
      else out_ << json_string(c.text);
    }
    out_ << "}\n";
  }

 private:
  std::ostream& out_;
  std::vector<std::string> keys_;
};

}  // namespace

std::unique_ptr<RowWriter> make_row_writer(RowFormat format, std::ostream& out) {
  if (format == RowFormat::jsonl) return std::make_unique<JsonLinesWriter>(out);
  return std::make_unique<CsvWriter>(out);
}

bool parse_row_format(const std::string& name, RowFormat& format) {
  if (name != "csv" && name != "jsonl") return false;
  format = name == "jsonl" ? RowFormat::jsonl : RowFormat::csv;
  return true;
}

}  // namespace kt::ktfile
