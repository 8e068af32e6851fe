// One data file read through the engine with the declaration its schema
// gives: OPEN, then SET and NEXT over the live records (each with its memo),
// with the deleted slots read from the file in between when asked for.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "files/file_var.h"
#include "tools/ktfile/schema.h"
#include "tools/ktfile/session.h"

namespace kt::ktfile {

struct Slot {
  std::uint32_t number = 0;
  std::uint8_t status = 0;
  std::uint32_t link = 0;
  bool deleted = false;
  std::span<const std::uint8_t> data;  // the record data (the prefix not counted)
  std::span<const std::uint8_t> memo;  // the memo text, empty for a file without one or a deleted slot
};

class DataFile {
 public:
  DataFile(Session& session, const Schema& schema);
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;
  ~DataFile();

  // Opens the file read-only: "" or what is wrong (the programs' refusal of
  // a file left in use or with a log, or the engine's failure). With
  // `records_only`, key files that cannot be opened do not keep the records
  // from being read: the file is opened as a rebuild of the keys opens it,
  // without them, and warning() says why.
  std::string open(bool records_only = false);
  const std::string& warning() const { return warning_; }
  // Every live record in record order, and the deleted slots as well when
  // `deleted` is set. "" or what stopped the reading.
  std::string for_each(bool deleted, const std::function<void(const Slot&)>& fn);

  const Schema& schema() const { return schema_; }
  files::FileVar& var() { return var_; }

 private:
  void read_slot(std::uint32_t n, std::vector<std::uint8_t>& buffer, Slot& slot);
  Session& session_;
  const Schema& schema_;
  files::FileVar var_;
  std::string warning_;
};

}  // namespace kt::ktfile
