// Reading a regular file the way the file services open one: never through
// a symbolic link, never waiting on a FIFO or a device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/unique_fd.h"

namespace kt::platform {

// `path` open for reading when it is a regular file; otherwise an empty
// descriptor with errno set (ELOOP for a link, EINVAL for any other entry
// that is no regular file).
UniqueFd open_regular_for_reading(const std::string& path);

// Reads `n` bytes at `offset`, repeating short and interrupted reads: false
// when the file ends first or a read fails.
bool read_fully_at(int fd, std::uint64_t offset, void* into, std::size_t n);

}  // namespace kt::platform
