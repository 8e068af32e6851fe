// Turning DOS names into POSIX paths, resolving letter case on the way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kt::platform::detail {

// What the name is wanted for: finding an existing entry, or naming one that
// may be about to be made (then a last component that matches no entry is
// upper-cased, as DOS stores every name).
enum class NameUse { lookup, create };

struct ResolvedName {
  std::string path;         // absolute, "." and ".." removed
  std::uint16_t error = 0;  // 0; 3 a directory on the way is missing; 5 ambiguous
  bool exists = false;      // the last component names an existing entry
};

// Backslashes become slashes, "X:" names the root, a relative name is joined
// to the current directory; then each component given is looked up in its
// directory: the exact name when it is the only entry matching ignoring case,
// else the one entry matching ignoring case. A component with characters from
// 128 up (code page 437) that matches no entry under its bytes is looked up
// under their UTF-8 spelling too, and a new entry is made under that
// spelling. Two or more entries matching
// ignoring case make the name ambiguous (error 5), even when one of them
// matches exactly.
ResolvedName resolve_dos_name(std::string_view name, NameUse use);

bool equal_ignoring_case(std::string_view a, std::string_view b);
std::string upper_case(std::string_view s);

// The directory part of an absolute path ("/" for an entry of the root).
std::string parent_directory(const std::string& path);
// The last component of a path.
std::string last_component(const std::string& path);

}  // namespace kt::platform::detail
