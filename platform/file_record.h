// A record of every request that changes what a power cut could leave on
// disk, in the order the file services made them: creates, truncations,
// writes (where, and the bytes), stores into a file's mapped first page,
// flushes of files and of directories, renames and deletes. The power-cut
// explorer (tests/e2e/power_cuts.py) rebuilds from it the states a cut at
// any moment could leave.
//
// Each entry is one line "TAG INODE A LENGTH" followed by LENGTH bytes:
//   O ino write path      a file opened (write: 1 with write access)
//   C ino made path       a file made (made: 1; a create over an existing entry
//                         records its delete U first)
//   W ino offset bytes    bytes written at offset
//   M ino offset bytes    bytes stored at offset through the shared mapping
//   T ino length -        the file's length set
//   F ino 0 -             the file flushed to disk (fsync)
//   D 0 0 dir             the directory flushed to disk
//   R 0 0 from\0to        a rename
//   U 0 0 path            a delete
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace kt::platform {

class FileRecorder {
 public:
  // Appends to the file at `path`; ok() says whether it could be opened.
  explicit FileRecorder(const std::string& path);
  ~FileRecorder();
  FileRecorder(const FileRecorder&) = delete;
  FileRecorder& operator=(const FileRecorder&) = delete;
  bool ok() const { return out_ != nullptr; }

  void opened(std::uint64_t ino, bool write, std::string_view path) { entry('O', ino, write ? 1 : 0, path); }
  void created(std::uint64_t ino, bool made, std::string_view path) { entry('C', ino, made ? 1 : 0, path); }
  void wrote(std::uint64_t ino, std::uint64_t offset, const void* data, std::size_t n) {
    entry('W', ino, offset, {static_cast<const char*>(data), n});
  }
  void stored(std::uint64_t ino, std::uint64_t offset, const void* data, std::size_t n) {
    entry('M', ino, offset, {static_cast<const char*>(data), n});
  }
  void truncated(std::uint64_t ino, std::uint64_t length) { entry('T', ino, length, {}); }
  void flushed(std::uint64_t ino) { entry('F', ino, 0, {}); }
  void flushed_directory(std::string_view dir) { entry('D', 0, 0, dir); }
  void renamed(const std::string& from, const std::string& to) { entry('R', 0, 0, from + '\0' + to); }
  void removed(std::string_view path) { entry('U', 0, 0, path); }

 private:
  void entry(char tag, std::uint64_t ino, std::uint64_t a, std::string_view bytes);
  std::mutex mutex_;  // the services of several threads may share one record
  std::FILE* out_ = nullptr;
};

}  // namespace kt::platform
