// The steps every conversion takes on an old file before anything of it
// changes: the version guard, the move aside that halts when a file the
// guard found cannot be moved, and the check that a listed data file names
// a bare file of the current directory.
#pragma once

#include <string>
#include <string_view>

#include "files/engine.h"
#include "files/file_var.h"
#include "runtime/core/core.h"
#include "runtime/values/declare.h"
#include "runtime/values/values.h"

namespace kt::converters {

class ConversionSteps {
 public:
  // Declares the scratch text it reads operands through among `globals`.
  ConversionSteps(Core& core, files::Engine& engine, values::Values& values, values::Declarations& globals);

  // The file that is there under the old declaration's current name must
  // open under that declaration before it is moved aside; only a missing
  // file (which the conversion then takes from its temporary name) lets the
  // program go on without it, and only when none of its key or memo files is
  // there under its name either. Every other outcome halts naming the file, so
  // a file of another layout is never split from its keys and memo.
  // Returns whether the file was there.
  bool guard_before_rename(files::FileVar& old_file);
  // RENAME of the old file to `temporary`; when the guard found the file, a
  // failed rename halts before anything is created.
  void move_aside(files::FileVar& old_file, bool was_there, std::string_view temporary);
  // A data file listed in the data profile must name a bare file of the
  // current directory; anything else halts with 45 naming it.
  void check_bare_name(values::Handle data_file);
  // The text of an operand without its trailing blanks.
  std::string text_of(values::Handle text);

 private:
  Core& core_;
  files::Engine& engine_;
  values::Values& values_;
  values::Handle scratch_;  // a STRING(80)
};

}  // namespace kt::converters
