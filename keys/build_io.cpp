#include "keys/build_io.h"

namespace kt::keys {

void fail_dos(platform::DosFiles& dos) { throw BuildFailure{dos.last_error()}; }

void seek_to(platform::DosFiles& dos, int handle, std::uint64_t offset) {
  if (dos.seek(handle, static_cast<std::int64_t>(offset), platform::SeekOrigin::start) < 0) fail_dos(dos);
}

std::size_t read_some(platform::DosFiles& dos, int handle, std::span<std::uint8_t> buffer) {
  long n = dos.read(handle, buffer.data(), buffer.size());
  if (n < 0) fail_dos(dos);
  return static_cast<std::size_t>(n);
}

void write_all(platform::DosFiles& dos, int handle, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;  // a write of 0 bytes would truncate the file
  if (dos.write(handle, bytes.data(), bytes.size()) != 0) fail_dos(dos);
}

void write_at(platform::DosFiles& dos, int handle, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  seek_to(dos, handle, offset);
  write_all(dos, handle, bytes);
}

}  // namespace kt::keys
