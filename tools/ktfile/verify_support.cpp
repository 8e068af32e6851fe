/*
 * Tallies faults per path with a cap on how many are listed, reads files raw at given offsets, and
 * collects and sorts key entries. A failed open, seek or read yields zero bytes, so callers must
 * check the returned length.
 */
#include <algorithm>
#include <numeric>

#include "keys/key_value.h"
#include "tools/ktfile/schema.h"
#include "tools/ktfile/verify.h"

namespace kt::ktfile {

void Findings::fault(const std::string& path, const std::string& what) {
  // The count rises even past the limit: with per_file_ at 2, a path's third fault makes its count
  // 3 and its unlisted tally 1.
  if (++per_path_[path] > per_file_) {
    ++unlisted_[path];
    return;
  }
  listed_.push_back({path, what});
}

std::size_t Findings::count() const {
  std::size_t n = 0;
  for (const auto& [path, c] : per_path_) n += c;
  return n;
}

bool Findings::any_for(const std::string& path) const { return per_path_.count(path) != 0; }

RawFile::RawFile(platform::DosFiles& dos, const std::string& name) : dos_(dos) {
  handle_ = dos.open(name, platform::mode::read | platform::mode::deny_write);
  if (handle_ < 0) {
    error_ = dos.extended_error() ? dos.extended_error() : dos.last_error();
    path_ = name;
    return;
  }
  path_ = dos.qualify(name);
  if (path_.empty()) path_ = name;
  // Measured once; a failed seek leaves size 0, so every read then returns 0.
  std::int64_t end = dos.seek(handle_, 0, platform::SeekOrigin::end);
  size_ = end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

RawFile::~RawFile() {
  if (handle_ >= 0) dos_.close(handle_);
}

std::size_t RawFile::read(std::uint64_t at, std::uint8_t* out, std::size_t n) {
  if (handle_ < 0 || at >= size_) return 0;
  if (dos_.seek(handle_, static_cast<std::int64_t>(at), platform::SeekOrigin::start) < 0) return 0;
  long got = read_fully(dos_, handle_, out, n);
  return got < 0 ? 0 : static_cast<std::size_t>(got);
}

void EntryList::add(std::span<const std::uint8_t> v, std::uint32_t record) {
  values.insert(values.end(), v.begin(), v.end());
  records.push_back(record);
}

EntryList EntryList::sorted() const {
  // Positions are sorted, not entries, because the key bytes lie end to end in one vector, apart
  // from their record numbers.
  std::vector<std::size_t> order(size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return keys::compare_entries(value(a), records[a], value(b), records[b]) < 0;
  });
  EntryList out;
  out.key_length = key_length;
  out.values.reserve(values.size());
  out.records.reserve(records.size());
  for (std::size_t i : order) out.add(value(i), records[i]);
  return out;
}

}  // namespace kt::ktfile
