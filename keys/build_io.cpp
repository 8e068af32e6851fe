/*
 * Turns each failed file-service request into a thrown BuildFailure, so the steps of a rebuild
 * need no return-code checks. Requests that carry the work on look at the stop flag first; closing
 * and discarding skip it, so handles can still be released after a stop.
 */
#include "keys/build_io.h"

namespace kt::keys {

void BuildFiles::fail() { throw BuildFailure{dos_.last_error(), dos_.last_failure()}; }

void BuildFiles::check_stop() const {
  if (stop_ != nullptr && *stop_) throw BuildFailure{err::critical_error_abort};
}

int BuildFiles::create(const std::string& path) {
  check_stop();
  int handle = dos_.create(path);
  if (handle < 0) fail();
  return handle;
}

void BuildFiles::close(int handle) {
  if (dos_.close(handle) != 0) fail();
}

void BuildFiles::seek_to(int handle, std::uint64_t offset) {
  check_stop();
  if (dos_.seek(handle, static_cast<std::int64_t>(offset), platform::SeekOrigin::start) < 0) fail();
}

// A short count is no failure here: the caller compares it with what it wanted, as gather_slots
// does to detect a data file that ends early.
std::size_t BuildFiles::read_some(int handle, std::span<std::uint8_t> buffer) {
  check_stop();
  long n = dos_.read(handle, buffer.data(), buffer.size());
  if (n < 0) fail();
  return static_cast<std::size_t>(n);
}

void BuildFiles::write_all(int handle, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;  // a write of 0 bytes would truncate the file
  check_stop();
  if (dos_.write(handle, bytes.data(), bytes.size()) != 0) fail();
}

void BuildFiles::write_at(int handle, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  seek_to(handle, offset);
  write_all(handle, bytes);
}

void BuildFiles::close_quietly(int handle) {
  dos_.close(handle);
}

void BuildFiles::discard_quietly(int handle, const std::string& path) {
  dos_.discard(handle, path);
}

}  // namespace kt::keys
