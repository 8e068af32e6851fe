// A data file's description of itself: the header and the descriptor area,
// turned into a file declaration at run time, so that any data file of the
// engine can be opened and read without a declaration compiled in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/data_format.h"
#include "files/declaration.h"
#include "platform/dos_files.h"

namespace kt::ktfile {

struct Schema {
  std::string name;                     // the name it was opened by, in the current directory
  std::string path;                     // the full path, as the file services resolved it
  std::uint64_t file_size = 0;
  files::DataHeader header;
  files::FileDecl decl;                 // fields and keys as the descriptors give them
  std::vector<std::string> field_names; // as stored, trailing blanks trimmed ("CEN:STATE")
  std::vector<std::string> key_names;
  std::uint64_t descriptor_end = 0;     // file offset just past the descriptor area
  // The first descriptor that does not fit the file (a field beyond the
  // record, a key component beyond it or naming no field), as the programs'
  // open refuses it: "INVALID DATA FILE (error 36): what", 38 for a key
  // descriptor; "" when every descriptor fits. No buffer may be sized from
  // the declaration of a schema with a refusal.
  std::string refusal;

  bool has_memo() const { return (header.attributes & files::fattr::memo) != 0; }
  // Index of the field with this label (without the prefix), or -1.
  int field_index(const std::string& label) const;
  // The expected file length from the header: data offset + slots.
  std::uint64_t expected_size() const {
    return header.data_offset + static_cast<std::uint64_t>(header.record_count) * header.record_length;
  }
};

// Reads the schema of the data file at `path` (".DAT" is tried when the name
// has no extension and does not exist). On failure returns nullopt with
// `error` saying what is wrong ("not a data file: ...").
std::optional<Schema> read_schema(platform::DosFiles& dos, const std::string& path, std::string& error);

// Why the programs would refuse to open this file as it stands, or "": left
// in use, interrupted, with a transaction log, or refused by its attributes.
std::string open_refusal(platform::DosFiles& dos, const Schema& s);

// Reads up to `n` bytes from the handle's position, asking again where a
// read gives fewer before the end of the file: the bytes read, or -1.
long read_fully(platform::DosFiles& dos, int h, std::uint8_t* out, std::size_t n);

// The text of a fixed-width name field: trailing blanks and zeros trimmed.
std::string trimmed_name(const std::uint8_t* bytes, std::size_t width);

}  // namespace kt::ktfile
