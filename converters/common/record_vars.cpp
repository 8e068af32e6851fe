/*
 * Puts a file's record and memo buffers among the global variables, then points the file at those
 * bytes. Declaration comes first: declare_record yields the handles and offsets that field_of and
 * both forms of bind_record take, and the two forms differ only in whether the file name lives in
 * a variable or is set once.
 */
#include "converters/common/record_vars.h"

#include <stdexcept>
#include <string>

#include "runtime/screens/field_host.h"

namespace kt::converters {

using values::VarType;

RecordVars declare_record(values::Declarations& globals, const files::FileVar& file) {
  RecordVars r;
  values::RecordBuffer rb(globals, file.decl().data_length());
  r.group = rb.group();
  r.offset = rb.offset();
  // One handle per field, in declaration order: field_of depends on the two lists running in
  // parallel.
  for (const auto& f : file.decl().fields)
    r.fields.push_back(rb.field(VarType::of_field(f.type, f.length, f.digits, f.places), f.offset));
  if (file.has_memo()) {
    // The memo is a variable of its own, apart from the record's group. Without one the handle
    // stays invalid, which bind_buffers tests before binding.
    r.memo = globals.variable(VarType::string(static_cast<int>(file.memo.size())));
    r.memo_offset = globals.data_offset(r.memo);
  }
  return r;
}

// The position found in the declaration indexes rec.fields unchecked, so rec must come from
// declare_record on the same declaration.
Handle field_of(const files::FileVar& file, const RecordVars& rec, std::string_view label) {
  const auto& fields = file.decl().fields;
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].label == label) return rec.fields[i];
  throw std::logic_error(file.decl().qualified(std::string(label)) + " is not declared");
}

namespace {
void bind_buffers(values::Values& values, files::FileVar& file, const RecordVars& rec) {
  file.bind_record(values.bytes(values::global_module, rec.offset, file.record.size()));
  if (rec.memo != values::handle::invalid)
    file.bind_memo(values.bytes(values::global_module, rec.memo_offset, file.memo.size()));
}
}  // namespace

void bind_record(values::Values& values, values::Declarations& globals, files::FileVar& file, const RecordVars& rec,
                 Handle name, std::size_t name_length) {
  bind_buffers(values, file, rec);
  file.bind_name(values.bytes(values::global_module, globals.data_offset(name), name_length));
}

void bind_record(values::Values& values, files::FileVar& file, const RecordVars& rec, std::string_view name) {
  bind_buffers(values, file, rec);
  file.set_name(name);
}

Handle declare_screen_field(values::Declarations& globals, screens::ScreenStructure& screen, int element,
                            Handle picture) {
  auto& e = screen.elements[static_cast<std::size_t>(element)];
  values::ScreenFieldSpec spec{e.attr, static_cast<std::uint8_t>(e.row), static_cast<std::uint8_t>(e.col),
                               static_cast<std::uint8_t>(e.width), picture, values::handle::invalid};
  Handle h;
  if (picture == values::handle::invalid) {
    h = globals.screen_field(spec);
  } else {
    // A picture field is declared with length 0 in place of the element's width.
    spec.length = 0;
    h = globals.screen_picture_field(spec);
  }
  screens::bind_entry(e, values::global_module, h);
  return h;
}

}  // namespace kt::converters
