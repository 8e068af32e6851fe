// Plain block I/O of the key rebuild over the DOS file services. A rebuild
// does not halt where it fails: it throws BuildFailure with the code, cleans
// up and lets BUILD halt.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <span>
#include <string>

#include "platform/dos_files.h"
#include "runtime/core/error_table.h"

namespace kt::keys {

struct BuildFailure {
  int code;
  // The request of the file services that failed (none: no request did).
  platform::DosFiles::Failure why = {};
};

// The code a step of a rebuild failed with (8 when memory ran out), or 0;
// `why`, when given, is set to the request that failed.
template <typename Step>
int failure_of(Step step, platform::DosFiles::Failure* why = nullptr) {
  try {
    step();
  } catch (const BuildFailure& f) {
    if (why) *why = f.why;
    return f.code;
  } catch (const std::bad_alloc&) {
    if (why) *why = {};
    return err::insufficient_memory;
  }
  return 0;
}

// The DOS file services of a rebuild, failing by BuildFailure. One instance
// of the services serves one thread at a time: a key rebuilt on a thread of
// its own has services of its own for its key file and run file, which no
// other file of the system shares. Once `stop` (when given) is set, every
// request but the clean-up fails with 71 before it is made.
class BuildFiles {
 public:
  explicit BuildFiles(platform::DosFiles& dos, const std::atomic<bool>* stop = nullptr) : dos_(dos), stop_(stop) {}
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
  void check_stop() const;

  platform::DosFiles& dos_;
  const std::atomic<bool>* stop_;
};


}  // namespace kt::keys
