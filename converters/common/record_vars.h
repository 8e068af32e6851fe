// A file declaration's record buffer as typed variables: a GROUP of field
// variables in the global data area, the memo buffer as a STRING variable,
// and the file bound to them and to its file-name variable, so that the
// file statements and the value statements work on the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "files/file_var.h"
#include "runtime/screens/screen_structure.h"
#include "runtime/values/declare.h"
#include "runtime/values/values.h"

namespace kt::converters {

using values::Handle;

struct RecordVars {
  Handle group = values::handle::invalid;
  std::vector<Handle> fields;  // in the declaration's field order
  Handle memo = values::handle::invalid;
  std::uint32_t offset = 0;
  std::uint32_t memo_offset = 0;
};

// Declares the record buffer of `file` (and its memo buffer) as globals.
RecordVars declare_record(values::Declarations& globals, const files::FileVar& file);

// The variable of the field labelled `label`; a label the declaration does
// not have is a fault of the program (std::logic_error).
Handle field_of(const files::FileVar& file, const RecordVars& rec, std::string_view label);

// The file statements read and write the record and memo buffers where the
// globals keep them, and take the file's name from the STRING variable
// `name` of `name_length` characters.
void bind_record(values::Values& values, values::Declarations& globals, files::FileVar& file, const RecordVars& rec,
                 Handle name, std::size_t name_length);
// As bind_record, with a file name that never changes.
void bind_record(values::Values& values, files::FileVar& file, const RecordVars& rec, std::string_view name);

// Declares the screen field that element `element` of `screen` shows (a
// numeric field through the picture constant `picture`) and ties the element
// to it.
Handle declare_screen_field(values::Declarations& globals, screens::ScreenStructure& screen, int element,
                            Handle picture = values::handle::invalid);

}  // namespace kt::converters
