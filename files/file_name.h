// File name rules: the name variable's text made into a DOS file name, the
// 8.3 checks, the refused extensions, and the names of a data file's
// companions (key, index and memo files).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kt::files::names {

// The name variable's text with trailing spaces dropped and ".DAT" added
// when the last component has no extension.
std::string with_default_extension(std::string_view text);
// Whether a DOS name passes the drive, empty-component, "." / ".." and 8.3
// checks (else error 45).
bool valid_dos_name(std::string_view name);
// Whether one component is a DOS 8.3 name of the allowed characters.
bool valid_component(std::string_view component);
// The extension of the last component, with its dot (".DAT"), or "".
std::string extension_of(std::string_view path);
// The path with the last component's extension upper-cased.
std::string upper_extension(std::string path);
// Whether a data file extension (upper case, with its dot) is refused (error 66).
bool extension_refused(std::string_view ext);
// The path with its extension replaced by `ext` (with its dot).
std::string replace_extension(std::string_view path, std::string_view ext);
// ".K01", ".K0A", ".K10" for key number n (1 ..), ".I01" for an index.
std::string key_extension(std::size_t number, bool index);
// The drive part of a name as written ("C:"), upper-cased, or "".
std::string drive_of(std::string_view name);
// The last component of a path.
std::string last_component(std::string_view path);

}  // namespace kt::files::names
