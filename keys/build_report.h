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

// A duplicate of a unique key: its record number, and for the second entry
// of a group the record before it (else 0; record numbers start at 1).
struct Duplicate {
  std::uint32_t record;
  std::uint32_t previous;
};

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
  // Reports what a scan of the key file `key_path` found, in order.
  void report(const std::string& key_path, std::span<const Duplicate> found);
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

// Watches the entries of a unique key go by in order and notes each equal
// value after the first of its group, to be reported when the key is done.
class DuplicateScan {
 public:
  explicit DuplicateScan(std::size_t key_length) : previous_(key_length) {}

  // `entry`: record number, then key value. True when it is a duplicate.
  // May throw std::bad_alloc.
  bool see(const std::uint8_t* entry);
  const std::vector<Duplicate>& found() const { return found_; }

 private:
  std::vector<std::uint8_t> previous_;
  std::vector<Duplicate> found_;
  std::uint32_t previous_record_ = 0;
  bool have_previous_ = false;
  bool in_group_ = false;
};

}  // namespace kt::keys
