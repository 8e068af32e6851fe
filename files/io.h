// Low-level I/O of the engine: the DOS services with the engine's sharing
// modes, and the report that halts the program when DOS fails during record
// I/O (the DOS error as the code; the file's path, " :" and the extended error
// number as the text; 64 for a sharing violation when no error is pending).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "files/open_files.h"
#include "runtime/core/core.h"

namespace kt::files {

class FileIo {
 public:
  FileIo(Core& core, OpenFileTable& table);

  Core& core() { return core_; }
  platform::DosFiles& dos() { return core_.dos(); }
  OpenFileTable& table() { return table_; }

  // Sharing modes, chosen by the DOS version: data, key and memo files
  // (read/write, deny write from DOS 3.0 on), the read-only fallback of it,
  // the shared mode (deny none) and the transaction logs' (deny all). Before
  // DOS 3.0 there is no sharing: every file is read/write, the fallback read.
  std::uint8_t default_mode() const { return default_mode_; }
  std::uint8_t read_only_mode() const { return static_cast<std::uint8_t>(default_mode_ & ~0x07u); }
  std::uint8_t shared_mode() const { return shared_mode_; }
  std::uint8_t log_mode() const { return log_mode_; }

  // Each of these halts through `fail` when DOS fails. `text` is what the
  // halt shows when the handle is not in the open-file table.
  void seek(int handle, std::uint64_t offset, std::string_view text = {});
  // Reads up to buffer.size() bytes; returns the count (a short count is no failure).
  std::size_t read(int handle, std::span<std::uint8_t> buffer, std::string_view text = {});
  std::size_t read_at(int handle, std::uint64_t offset, std::span<std::uint8_t> buffer,
                      std::string_view text = {});
  // Writes all bytes; a short write is DOS error 5.
  void write(int handle, std::span<const std::uint8_t> bytes, std::string_view text = {});
  void write_at(int handle, std::uint64_t offset, std::span<const std::uint8_t> bytes,
                std::string_view text = {});
  // Writes all bytes at `offset` without moving the position: a store into
  // the shared mapping of the file's first page where they lie in it.
  void store(int handle, std::uint64_t offset, std::span<const std::uint8_t> bytes, std::string_view text = {});
  // Sets the file's length to `offset` (a write of 0 bytes there).
  void truncate_at(int handle, std::uint64_t offset, std::string_view text = {});
  // Forces the file's written data to disk.
  void commit(int handle, std::string_view text = {});

  // The report of a DOS failure on the file of `handle`. Never returns.
  [[noreturn]] void fail(int handle, std::string_view text = {});
  // The halt text of a failure on this handle: path, " :", extended error.
  std::string failure_text(int handle, std::string_view text) const;

 private:
  Core& core_;
  OpenFileTable& table_;
  std::uint8_t default_mode_;
  std::uint8_t shared_mode_;
  std::uint8_t log_mode_;
};

}  // namespace kt::files
