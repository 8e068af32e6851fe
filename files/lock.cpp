/*
 * Keeps an FCB's holds_lock flag in step with the DOS lock on byte 0, so a second take asks DOS
 * nothing and release frees only a lock that was recorded.
 */
#include "files/lock.h"

namespace kt::files {

namespace {
constexpr std::uint32_t header_byte = 0;
constexpr std::uint32_t header_byte_length = 1;
constexpr int tries_between_polls = 1000;
}  // namespace

// With `tries` of 0 or less DOS is not asked and the answer is 0, as if refused.
int HeaderLock::try_lock(int handle, int tries) {
  auto& dos = core_.dos();
  int r = 0;
  for (int i = 0; i < tries; ++i) {
    r = dos.lock(handle, header_byte, header_byte_length);
    if (r != 0) return r;
  }
  return r;
}

void HeaderLock::unlock(int handle) { core_.dos().unlock(handle, header_byte, header_byte_length); }

void HeaderLock::take(Fcb& fcb) {
  if (fcb.holds_lock || fcb.is_read_only()) return;
  for (;;) {
    int r = try_lock(fcb.handle, tries_between_polls);
    if (r == 1) {
      fcb.holds_lock = true;
      return;
    }
    if (r < 0) return;  // no locking here (no sharing module): go on unlocked
    core_.poll_break();
  }
}

void HeaderLock::release(Fcb& fcb) {
  if (!fcb.holds_lock || fcb.is_read_only()) return;
  fcb.holds_lock = false;
  unlock(fcb.handle);
}

}  // namespace kt::files
