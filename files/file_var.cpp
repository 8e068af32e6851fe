#include "files/file_var.h"

namespace kt::files {

FileVar::FileVar(FileDecl decl, std::size_t name_width)
    : decl_(std::move(decl)), name_(name_width, ' '), name_width_(name_width) {
  // The record buffer starts as blank texts and zero numbers.
  record.assign(decl_.data_length(), 0);
  for (const auto& f : decl_.fields)
    if (f.type == ftype::string)
      for (std::size_t i = 0; i < f.length; ++i) record[f.offset + i] = ' ';
  if (has_memo() && decl_.memo_length) memo.assign(*decl_.memo_length, ' ');
  keys.resize(decl_.keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) keys[k].declared_attr = decl_.keys[k].attr;
}

void FileVar::set_name(std::string_view text) {
  name_.assign(name_width_, ' ');
  for (std::size_t i = 0; i < text.size() && i < name_width_; ++i) name_[i] = text[i];
}

}  // namespace kt::files
