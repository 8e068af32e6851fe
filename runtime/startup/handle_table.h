// The handle table: the process's open-file limit, raised so that the 255
// handles of the DOS file services can all be open at once.
#pragma once

#include <string_view>

namespace kt::startup {

inline constexpr long handle_table_size = 255;
inline constexpr std::string_view file_table_failure = "\r\nUNABLE TO ALLOCATE FILE TABLE\r\n";

// Raises the soft limit on open files to at least `needed` (up to the hard
// limit, raising that too where the process may). False when the limit
// stays below `needed`.
bool enlarge_handle_table(long needed = handle_table_size);

}  // namespace kt::startup
