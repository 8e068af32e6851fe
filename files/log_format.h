// Transaction log layouts. A main log is a sequence of 83-byte records, one
// per file taking part: its number, its owner and its full DOS path. A
// per-file log (the data file's path with ".LOG") starts with the main log's
// full path (79 bytes, 0-terminated) and the start trailer; every
// before-image after it is the overwritten bytes followed by their trailer,
// so the log is undone from its end backwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/core/little_endian.h"

namespace kt::files {

inline constexpr std::size_t log_path_width = 79;  // a DOS path with its 0 byte

struct MainLogRecord {
  static constexpr std::size_t size = 83;
  static constexpr std::size_t off_number = 0;
  static constexpr std::size_t off_owner = 2;
  static constexpr std::size_t off_path = 4;

  std::uint16_t number = 0;  // counted from 1
  std::uint16_t owner = 0;   // 0: the file has its own per-file log; else the data file's number
  std::string path;          // full DOS path

  void encode(std::span<std::uint8_t> b) const;
  static MainLogRecord decode(std::span<const std::uint8_t> b);
};

struct LogTrailer {
  static constexpr std::size_t size = 8;
  static constexpr std::size_t off_offset = 0;
  static constexpr std::size_t off_length = 4;
  static constexpr std::size_t off_number = 6;

  std::uint32_t offset = 0;  // where the saved bytes were overwritten
  std::uint16_t length = 0;  // bytes saved before the trailer; 0: the write started at the file's end
  std::uint16_t number = 0;  // main-log record of the written file; 0 marks the log's start

  void encode(std::span<std::uint8_t> b) const;
  static LogTrailer decode(std::span<const std::uint8_t> b);
};

namespace file_log {
// A per-file log's first bytes read to find the main log: the recorded path
// from its third byte on, so the drive and its colon are dropped and the
// main log is looked for on the current drive.
inline constexpr std::size_t head_size = 81;
inline constexpr std::size_t off_main_path = 2;
}  // namespace file_log

// The text of a 0-terminated path field (everything before the first 0).
std::string path_field(std::span<const std::uint8_t> b, std::size_t at, std::size_t width);

}  // namespace kt::files
