// The free space of a file system, as an unprivileged program may use it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kt::platform {

// Bytes free for this program on the file system that holds `path`, or
// nothing when the system cannot tell.
std::optional<std::uint64_t> free_bytes(const std::string& path);

}  // namespace kt::platform
