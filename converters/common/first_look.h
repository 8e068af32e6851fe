// What a run would convert, worked out while the opening screen waits, for
// the line below the product's window: the directory, the census files and
// their records. Only the files' headers (and the data profile's records)
// are read, read-only, with the system's own calls: nothing is opened
// through the engine, nothing locked, repaired or waited for, so leaving
// with Esc leaves every file exactly as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "files/declaration.h"
#include "platform/dos_files.h"

namespace kt::converters {

struct CensusCount {
  std::size_t files = 0;      // listed files in the layout asked for
  std::uint64_t records = 0;  // their live records
  std::size_t others = 0;     // listed files missing or in another layout
};

// The live records of data file `name` when its header fits `decl`.
std::optional<std::uint64_t> live_records(platform::DosFiles& files, const std::string& name,
                                          const files::FileDecl& decl);

// The census files that the data profile `list_name` (in the layout
// `list_decl`, with a DATA_FILE field) lists, counted when they fit
// `census`. Nothing when the list cannot be read under its declaration.
std::optional<CensusCount> listed_census(platform::DosFiles& files, const std::string& list_name,
                                         const files::FileDecl& list_decl, const files::FileDecl& census);

// "N census files, R records" (with the others, when there are any).
std::string census_text(const CensusCount& c);

// "<directory>: <what>", the directory shortened from the left so that the
// line fits `width` characters.
std::string where_line(const std::string& what, std::size_t width = 80);

}  // namespace kt::converters
