// Transaction logs for tests, byte by byte: a main log of 83-byte records and
// a per-file log of before-images with their trailers, as a program of the
// product leaves them when it dies inside a transaction.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "files/log_format.h"
#include "harness.h"

namespace kt::files::testing {

inline Bytes main_log(const std::vector<MainLogRecord>& records) {
  Bytes out;
  for (const auto& r : records) {
    Bytes b(MainLogRecord::size);
    r.encode(b);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

class FileLog {
 public:
  // The start: the main log's full DOS path in 79 bytes and its trailer.
  explicit FileLog(const std::string& main_path) {
    Bytes path(log_path_width, 0);
    std::copy(main_path.begin(), main_path.end(), path.begin());
    add(0, path, 0);
  }
  // A before-image: the bytes a write at `offset` of file `number` overwrote
  // (none when the write started at the file's end).
  FileLog& add(std::uint32_t offset, const Bytes& saved, std::uint16_t number) {
    bytes.insert(bytes.end(), saved.begin(), saved.end());
    Bytes t(LogTrailer::size);
    LogTrailer{offset, static_cast<std::uint16_t>(saved.size()), number}.encode(t);
    bytes.insert(bytes.end(), t.begin(), t.end());
    return *this;
  }
  // The before-images that take `after` back to `before`: the changed bytes
  // in one image, and a cut when the file grew.
  FileLog& undoing(const Bytes& before, const Bytes& after, std::uint16_t number) {
    std::size_t n = std::min(before.size(), after.size());
    std::size_t first = 0;
    while (first < n && before[first] == after[first]) ++first;
    std::size_t last = n;
    while (last > first && before[last - 1] == after[last - 1]) --last;
    if (after.size() > before.size()) add(static_cast<std::uint32_t>(before.size()), {}, number);
    if (first < last)
      add(static_cast<std::uint32_t>(first),
          Bytes(before.begin() + static_cast<long>(first), before.begin() + static_cast<long>(last)), number);
    return *this;
  }
  Bytes bytes;
};

// The small declaration with one key on its NAME field (key file K01).
inline FileDecl keyed_decl() {
  FileDecl d = small_decl();
  d.keys = {{"NAME_KEY", 0x00, {{ftype::string, 1, 0, 8}}}};
  return d;
}

// The data file's header with the in-use bit set.
inline Bytes in_use(Bytes data) {
  data[DataHeader::off_attributes] |= static_cast<std::uint8_t>(fattr::in_use);
  return data;
}

}  // namespace kt::files::testing
