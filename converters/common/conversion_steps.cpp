#include "converters/common/conversion_steps.h"

#include "files/components.h"
#include "files/file_name.h"
#include "runtime/values/statements.h"

namespace kt::converters {

ConversionSteps::ConversionSteps(Core& core, files::Engine& engine, values::Values& values,
                                 values::Declarations& globals)
    : core_(core), engine_(engine), values_(values), scratch_(globals.variable(values::VarType::string(80))) {}

bool ConversionSteps::guard_before_rename(files::FileVar& old_file) {
  engine_.OPEN(old_file);
  const int code = core_.error_code();
  if (code == 0) {
    engine_.CLOSE(old_file);
    core_.clear_error();
    return true;
  }
  // A missing data file whose companions are there would have them moved
  // without it: only a file gone whole lets the conversion go on.
  if (code == err::file_not_found) {
    const std::string name = files::names::with_default_extension(old_file.name());
    const auto parts = files::components_of(old_file.decl(), name);
    for (std::size_t i = 1; i < parts.size(); ++i)
      if (core_.dos().find_first(parts[i].path, 0)) core_.halt(core_.dos().qualify(name), code);
    return false;
  }
  const std::string path = engine_.file_name(old_file);
  if (old_file.fcb.is_open()) engine_.CLOSE(old_file);
  core_.halt(path, code);
}

void ConversionSteps::move_aside(files::FileVar& old_file, bool was_there, std::string_view temporary) {
  engine_.RENAME(old_file, temporary);
  if (was_there && core_.error_code() != 0) core_.halt(engine_.file_name(old_file), core_.error_code());
}

void ConversionSteps::check_bare_name(values::Handle data_file) {
  const std::string name = text_of(data_file);
  const bool bare = name.find_first_of(":\\/") == std::string::npos && name != "." && name != "..";
  if (!bare) core_.halt(name, err::invalid_filename);
}

std::string ConversionSteps::text_of(values::Handle text) {
  // ASSIGN into a text variable, so that any kind of operand reads as text.
  values::assign(values_, text, scratch_);
  const auto d = values_.decode(scratch_, values::Access::read);
  std::string s(reinterpret_cast<const char*>(d.addr), d.length);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace kt::converters
