// Reading and writing memo texts in a memo file, over the DOS file services.
//
// Results: 0 on success, memo_invalid (60) for a block or header that cannot
// be read in full or a file that is no memo file, memo_dos_failure when a DOS
// service failed (its error is then the DosFiles' last error).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "files/memo_format.h"
#include "platform/dos_files.h"

namespace kt::files {

inline constexpr int memo_invalid = 60;  // "INVALID MEMO FILE"
inline constexpr int memo_dos_failure = -1;

// Creates (truncating) the memo file at `path` with an empty free-block chain
// and closes it again.
int create_memo_file(platform::DosFiles& dos, const std::string& path);

// Reads and checks the 6-byte header of an open memo file into `header`.
int read_memo_header(platform::DosFiles& dos, int handle, MemoHeaderBytes& header);

// Fills `text` with the memo of a record whose prefix holds `status` and
// `link`: spaces first; nothing more for a deleted slot or a link of 0.
int read_memo(platform::DosFiles& dos, int handle, std::uint8_t status, std::uint32_t link,
              std::span<std::uint8_t> text);

// Writes `text` as a new memo and sets `link` to its first block (0, and no
// block written, when the text is all spaces). Blocks come from the free
// chain first, then from the end of the file; `header` is the caller's copy
// of the memo file header, brought up to date. Commits the memo file.
int write_memo(platform::DosFiles& dos, int handle, MemoHeaderBytes& header,
               std::span<const std::uint8_t> text, std::uint32_t& link);

}  // namespace kt::files
