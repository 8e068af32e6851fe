/*
 * Passes file operations to DOS and turns a reported failure into a halt, so callers need no error
 * test of their own. The positioned reads and writes seek first and then transfer, which moves the
 * handle's position, while store hands its offset straight to DOS. The open modes are fixed once,
 * in the constructor, from the DOS version.
 */
#include "files/io.h"

#include <string>

namespace kt::files {

namespace {
// The low three bits give the access (2 is read/write) and bits 4 to 6 the sharing. Masking the
// low bits of 0x22 gives 0x20: read-only, still denying writes to others.
constexpr std::uint8_t mode_rw_deny_write = 0x22;
constexpr std::uint8_t mode_rw_deny_all = 0x12;
constexpr std::uint8_t mode_rw_deny_none = 0x42;
constexpr std::uint8_t mode_rw = 0x02;

bool sharing_dos(Core& core) { return core.platform().machine.dos_major >= 3; }
}  // namespace

FileIo::FileIo(Core& core, OpenFileTable& table)
    : core_(core),
      table_(table),
      default_mode_(sharing_dos(core) ? mode_rw_deny_write : mode_rw),
      shared_mode_(sharing_dos(core) ? mode_rw_deny_none : mode_rw),
      log_mode_(sharing_dos(core) ? mode_rw_deny_all : mode_rw) {}

void FileIo::seek(int handle, std::uint64_t offset, std::string_view text) {
  if (dos().seek(handle, static_cast<std::int64_t>(offset), platform::SeekOrigin::start) < 0) fail(handle, text);
}

// A negative result alone is a failure. At end of file the count is short or 0, and the caller
// must compare it with the size it needs.
std::size_t FileIo::read(int handle, std::span<std::uint8_t> buffer, std::string_view text) {
  long n = dos().read(handle, buffer.data(), buffer.size());
  if (n < 0) fail(handle, text);
  return static_cast<std::size_t>(n);
}

std::size_t FileIo::read_at(int handle, std::uint64_t offset, std::span<std::uint8_t> buffer,
                            std::string_view text) {
  seek(handle, offset, text);
  return read(handle, buffer, text);
}

void FileIo::write(int handle, std::span<const std::uint8_t> bytes, std::string_view text) {
  if (bytes.empty()) return;  // a 0-byte write would truncate
  if (dos().write(handle, bytes.data(), bytes.size()) != 0) fail(handle, text);
}

void FileIo::write_at(int handle, std::uint64_t offset, std::span<const std::uint8_t> bytes,
                      std::string_view text) {
  seek(handle, offset, text);
  write(handle, bytes, text);
}

void FileIo::store(int handle, std::uint64_t offset, std::span<const std::uint8_t> bytes, std::string_view text) {
  if (dos().store(handle, offset, bytes.data(), bytes.size()) != 0) fail(handle, text);
}

void FileIo::truncate_at(int handle, std::uint64_t offset, std::string_view text) {
  seek(handle, offset, text);
  // Calls DOS directly because write returns early on an empty span and would leave the length
  // unchanged.
  if (dos().write(handle, nullptr, 0) != 0) fail(handle, text);
}

void FileIo::commit(int handle, std::string_view text) {
  if (dos().commit(handle) != 0) fail(handle, text);
}

// With sharing available, trailing spaces are cut and the extended error is added: "A.DAT  " with
// error 5 becomes "A.DAT :5". On older DOS the path stands alone.
std::string FileIo::failure_text(int handle, std::string_view text) const {
  std::string t = table_.path_of(handle, text);
  if (sharing_dos(core_)) {
    while (!t.empty() && t.back() == ' ') t.pop_back();
    t += " :" + std::to_string(core_.dos().extended_error());
  }
  return t;
}

void FileIo::fail(int handle, std::string_view text) {
  std::string t = failure_text(handle, text);
  int code = dos().last_error();
  // The sharing code replaces the DOS code when no error is pending in the core; this must be
  // tested before set_error below overwrites that state.
  if (sharing_dos(core_) &&
      dos().extended_error() == platform::dos_error::sharing_violation && core_.error_code() == 0)
    code = err::sharing_violation;
  core_.set_error(code);
  core_.halt(t, code);
}

}  // namespace kt::files
