// Plain block I/O of the key rebuild over the DOS file services. A rebuild
// does not halt where it fails: it throws BuildFailure with the code, cleans
// up and lets BUILD halt.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/dos_files.h"
#include "runtime/core/error_table.h"

namespace kt::keys {

struct BuildFailure {
  int code;
};


// Throws BuildFailure with the DOS error of the last failed service.
[[noreturn]] void fail_dos(platform::DosFiles& dos);

void seek_to(platform::DosFiles& dos, int handle, std::uint64_t offset);
// Reads up to buffer.size() bytes; the count read.
std::size_t read_some(platform::DosFiles& dos, int handle, std::span<std::uint8_t> buffer);
void write_all(platform::DosFiles& dos, int handle, std::span<const std::uint8_t> bytes);
void write_at(platform::DosFiles& dos, int handle, std::uint64_t offset, std::span<const std::uint8_t> bytes);

}  // namespace kt::keys
