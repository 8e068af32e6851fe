/*
 * Finds repeated values in a stream of key entries and writes their record numbers to a text file.
 * A scan compares each entry only with the one before it, so equal values must arrive next to each
 * other. Its findings then go to the report, which creates its file at the first record and keeps
 * it open from key to key until closed.
 */
#include "keys/build_report.h"

#include <cstring>

#include "files/file_name.h"
#include "keys/build_io.h"

namespace kt::keys {
namespace {

const char* const kFirstLine = "The Following record numbers are duplicates for:";
const char* const kRecordLine = "RECORD NUMBER: ";

}  // namespace

DuplicatesReport::DuplicatesReport(platform::DosFiles& dos, std::string data_path)
    : dos_(dos), path_(files::names::replace_extension(data_path, ".BLD")) {}

DuplicatesReport::~DuplicatesReport() {
  // The result is dropped because a destructor must not throw; only close() tells the caller of a
  // failure.
  if (handle_ >= 0) dos_.close(handle_);
}

void DuplicatesReport::line(const std::string& text) {
  std::string t = text + "\r\n";
  if (dos_.write(handle_, t.data(), t.size()) != 0) throw BuildFailure{dos_.last_error(), dos_.last_failure()};
}

void DuplicatesReport::report(const std::string& key_path, std::uint32_t record,
                              std::optional<std::uint32_t> previous) {
  if (handle_ < 0) {
    handle_ = dos_.create(path_);
    if (handle_ < 0) throw BuildFailure{dos_.last_error(), dos_.last_failure()};
    used_ = true;
    last_key_path_.clear();
  }
  if (key_path != last_key_path_) {
    if (!last_key_path_.empty()) line("");
    line(kFirstLine);
    line(key_path);
    last_key_path_ = key_path;
  }
  if (previous) {
    line("");
    line(kRecordLine + std::to_string(*previous));
  }
  line(kRecordLine + std::to_string(record));
}

void DuplicatesReport::close() {
  if (handle_ < 0) return;
  int h = handle_;
  // Cleared first, so that after a throw the destructor does not close the handle again.
  handle_ = -1;
  if (dos_.close(h) != 0) throw BuildFailure{dos_.last_error(), dos_.last_failure()};
}

void DuplicatesReport::report(const std::string& key_path, std::span<const Duplicate> found) {
  for (const Duplicate& d : found)
    report(key_path, d.record, d.previous != 0 ? std::optional(d.previous) : std::nullopt);
}

bool DuplicateScan::see(const std::uint8_t* entry) {
  std::uint32_t record = static_cast<std::uint32_t>(entry[0]) | (static_cast<std::uint32_t>(entry[1]) << 8) |
                         (static_cast<std::uint32_t>(entry[2]) << 16) |
                         (static_cast<std::uint32_t>(entry[3]) << 24);
  const std::uint8_t* value = entry + 4;
  // Without the flag, a first value of all zero bytes would match the zero-filled buffer.
  bool equal = have_previous_ && std::memcmp(value, previous_.data(), previous_.size()) == 0;
  if (equal) {
    // Equal records 3, 5, 9 give {5, 3} and {9, 0}, so the report lists 3, 5, 9 once each.
    found_.push_back(Duplicate{record, in_group_ ? 0 : previous_record_});
    in_group_ = true;
  } else {
    in_group_ = false;
    std::memcpy(previous_.data(), value, previous_.size());
  }
  have_previous_ = true;
  previous_record_ = record;
  return equal;
}

}  // namespace kt::keys
