// ktfile verify: the faults of a data file and its memo and key files, each
// with the path of the file it lies in and what is wrong. Reads the bytes
// through the file services (read-only) and judges them by the engine's own
// layouts, key values and key order; nothing is changed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "runtime/core/national.h"
#include "tools/ktfile/schema.h"

namespace kt::ktfile {

class Findings {
 public:
  // At most `per_file` faults are listed for one path; the rest are counted.
  explicit Findings(std::size_t per_file = 40) : per_file_(per_file) {}
  void fault(const std::string& path, const std::string& what);
  struct Fault {
    std::string path;
    std::string what;
  };
  const std::vector<Fault>& listed() const { return listed_; }
  // Faults beyond the listed ones, by path.
  const std::map<std::string, std::size_t>& unlisted() const { return unlisted_; }
  std::size_t count() const;
  // Whether any fault names this path.
  bool any_for(const std::string& path) const;

 private:
  std::size_t per_file_;
  std::vector<Fault> listed_;
  std::map<std::string, std::size_t> per_path_;
  std::map<std::string, std::size_t> unlisted_;
};

// A data file's bytes, read-only.
class RawFile {
 public:
  RawFile(platform::DosFiles& dos, const std::string& name);
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;
  ~RawFile();
  bool is_open() const { return handle_ >= 0; }
  std::uint16_t open_error() const { return error_; }
  const std::string& path() const { return path_; }
  std::uint64_t size() const { return size_; }
  // Bytes read at `at` (fewer at the end of the file).
  std::size_t read(std::uint64_t at, std::uint8_t* out, std::size_t n);

 private:
  platform::DosFiles& dos_;
  int handle_ = -1;
  std::uint16_t error_ = 0;
  std::string path_;
  std::uint64_t size_ = 0;
};

// Key entries: values of one length, with their record numbers.
struct EntryList {
  std::size_t key_length = 0;
  std::vector<std::uint8_t> values;
  std::vector<std::uint32_t> records;
  std::size_t size() const { return records.size(); }
  std::span<const std::uint8_t> value(std::size_t i) const {
    return std::span<const std::uint8_t>(values).subspan(i * key_length, key_length);
  }
  void add(std::span<const std::uint8_t> v, std::uint32_t record);
  // The entries sorted in key order (value, then record number).
  EntryList sorted() const;
};

// What the scan of a data file's records found, for the memo and key checks.
struct RecordScan {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> memo_links;  // live record, first memo block
  std::vector<EntryList> expected;  // per key: the entries the live records give
  bool complete = false;            // every slot could be read
};

RecordScan verify_data_file(platform::DosFiles& dos, const NationalConfig& national, const Schema& s,
                            Findings& findings);
void verify_memo_file(platform::DosFiles& dos, const Schema& s, const RecordScan& scan, Findings& findings);
void verify_key_file(platform::DosFiles& dos, const Schema& s, std::size_t k, const RecordScan& scan,
                     Findings& findings);

// Every check of one data file and its companions: the number of faults.
std::size_t verify_file(platform::DosFiles& dos, const NationalConfig& national, const Schema& s,
                        Findings& findings);

}  // namespace kt::ktfile
