// Plain block I/O of the key rebuild over the DOS file services. A rebuild
// does not halt where it fails: it throws BuildFailure with the code, cleans
// up and lets BUILD halt.
#pragma once

#include <cstdint>
#include <new>
#include <span>
#include <string>

#include "platform/dos_files.h"
#include "runtime/core/error_table.h"

namespace kt::keys {

struct BuildFailure {
  int code;
};

// The code a step of a rebuild failed with (8 when memory ran out), or 0.
template <typename Step>
int failure_of(Step step) {
  try {
    step();
  } catch (const BuildFailure& f) {
    return f.code;
  } catch (const std::bad_alloc&) {
    return err::insufficient_memory;
  }
  return 0;
}

// The DOS file services of a rebuild, failing by BuildFailure. One instance
// of the services serves one thread at a time: a key rebuilt on a thread of
// its own has services of its own for its key file and run file, which no
// other file of the system shares.
class BuildFiles {
 public:
  explicit BuildFiles(platform::DosFiles& dos) : dos_(dos) {}
  BuildFiles(const BuildFiles&) = delete;
  BuildFiles& operator=(const BuildFiles&) = delete;

  // Each throws BuildFailure with the DOS error when the service fails.
  int create(const std::string& path);
  void close(int handle);
  void seek_to(int handle, std::uint64_t offset);
  // Reads up to buffer.size() bytes; the count read.
  std::size_t read_some(int handle, std::span<std::uint8_t> buffer);
  void write_all(int handle, std::span<const std::uint8_t> bytes);
  void write_at(int handle, std::uint64_t offset, std::span<const std::uint8_t> bytes);

  // For the clean-up after a failure: no error is reported.
  void close_quietly(int handle);
  // Closes and deletes a scratch file, unflushed; no error is reported.
  void discard_quietly(int handle, const std::string& path);

 private:
  [[noreturn]] void fail();

  platform::DosFiles& dos_;
};


}  // namespace kt::keys
