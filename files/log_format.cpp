/*
 * Converts main-log records and log trailers to and from little-endian bytes, with encode and
 * decode sharing the offsets declared in the structs.
 */
#include "files/log_format.h"

#include <algorithm>

namespace kt::files {

std::string path_field(std::span<const std::uint8_t> b, std::size_t at, std::size_t width) {
  std::string s;
  for (std::size_t i = at; i < at + width && i < b.size() && b[i] != 0; ++i) s.push_back(static_cast<char>(b[i]));
  return s;
}

void MainLogRecord::encode(std::span<std::uint8_t> b) const {
  std::fill(b.begin(), b.begin() + size, std::uint8_t{0});
  le::put16(b, off_number, number);
  le::put16(b, off_owner, owner);
  // Copies at most 78 characters, so the last of the field's 79 bytes keeps the 0 from the fill
  // and path_field finds an end.
  for (std::size_t i = 0; i < path.size() && i + 1 < log_path_width; ++i)
    b[off_path + i] = static_cast<std::uint8_t>(path[i]);
}

MainLogRecord MainLogRecord::decode(std::span<const std::uint8_t> b) {
  MainLogRecord r;
  r.number = le::get16(b, off_number);
  r.owner = le::get16(b, off_owner);
  r.path = path_field(b, off_path, log_path_width);
  return r;
}

void LogTrailer::encode(std::span<std::uint8_t> b) const {
  le::put32(b, off_offset, offset);
  le::put16(b, off_length, length);
  le::put16(b, off_number, number);
}

LogTrailer LogTrailer::decode(std::span<const std::uint8_t> b) {
  // The values are matched by position, so they must follow the member order of LogTrailer.
  return {le::get32(b, off_offset), le::get16(b, off_length), le::get16(b, off_number)};
}

}  // namespace kt::files
