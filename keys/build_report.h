// The duplicates report of one BUILD statement: a text file beside the data
// file (extension ".BLD"), created at the first duplicate of a unique key and
// shared by every key the statement rebuilds. Lines end in CR LF.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/dos_files.h"

namespace kt::keys {

class DuplicatesReport {
 public:
  DuplicatesReport(platform::DosFiles& dos, std::string data_path);
  ~DuplicatesReport();
  DuplicatesReport(const DuplicatesReport&) = delete;
  DuplicatesReport& operator=(const DuplicatesReport&) = delete;

  // Reports `record` as a duplicate in the key file `key_path`; `previous` is
  // the record before it when `record` is the second entry of its group.
  // Throws BuildFailure with the DOS error when the report cannot be written.
  void report(const std::string& key_path, std::uint32_t record, std::optional<std::uint32_t> previous);
  void close();
  bool opened() const { return handle_ >= 0 || used_; }

 private:
  void line(const std::string& text);

  platform::DosFiles& dos_;
  std::string path_;
  int handle_ = -1;
  bool used_ = false;
  std::string last_key_path_;
};

// Watches the entries of a unique key go by in order and reports each equal
// value after the first of its group.
class DuplicateScan {
 public:
  DuplicateScan(DuplicatesReport& report, std::string key_path, std::size_t key_length)
      : report_(report), key_path_(std::move(key_path)), previous_(key_length) {}

  // `entry`: record number, then key value. True when it was reported.
  bool see(const std::uint8_t* entry);

 private:
  DuplicatesReport& report_;
  std::string key_path_;
  std::vector<std::uint8_t> previous_;
  std::uint32_t previous_record_ = 0;
  bool have_previous_ = false;
  bool in_group_ = false;
};

}  // namespace kt::keys
