// OPTIONS.CTL: the national-language file. Its 4-byte signature 86 A7 00 00
// is followed by the 1359 bytes that replace the built-in national-language
// block. It is taken from the current directory, or else from the first
// directory of PATH that holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dos_files.h"
#include "runtime/core/national.h"
#include "runtime/startup/environment.h"

namespace kt::startup {

inline constexpr std::uint8_t options_signature[4] = {0x86, 0xA7, 0x00, 0x00};
inline constexpr std::string_view options_file_name = "OPTIONS.CTL";

struct OptionsLoad {
  std::string path;         // the file read, empty when none was found
  bool signature = false;   // the first four bytes were the signature
  std::size_t loaded = 0;   // bytes of the block replaced
};

// Where OPTIONS.CTL is: the current directory, else the first directory of
// PATH (colon-separated; an empty entry is the current directory) that holds
// it, looked up ignoring case. Only a regular file counts (a symbolic link to
// one is followed); a directory, FIFO, device or dangling link at the name is
// passed over as absent, without being opened. Empty when none has it.
std::string find_options_file(platform::DosFiles& dos, const Environment& env);

// Loads OPTIONS.CTL into `national`: a file that does not begin with the
// signature changes nothing; a short block replaces what it holds; only a
// whole block switches the collation flag on. Nothing is reported. The DOS
// error variable is left as it was.
OptionsLoad load_options(platform::DosFiles& dos, const Environment& env, NationalConfig& national);

}  // namespace kt::startup
