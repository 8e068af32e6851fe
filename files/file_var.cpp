/*
 * Sets up and resets the run-time state of a declared file. The buffers are views, first of the
 * object's own storage; binding moves a view to a program's variable and carries its contents
 * along, so code that reads through the view works the same either way.
 */
#include "files/file_var.h"

#include <algorithm>
#include <stdexcept>

namespace kt::files {

void Fcb::reset_for_open(const DataHeader& header, std::uint16_t declared_attributes,
                         std::uint32_t descriptor_bytes) {
  hdr = header;
  hdr.attributes = declared_attributes;
  descriptor_length = descriptor_bytes;
  current = 0;
  prefix_status = 0;
  prefix_link = 0;
  next_record = 0;
  sequence = Sequence::none;
  sequence_key = -1;
  stamp_snapshot = 0;
  end_of_file = true;
  commit = true;
  start = positioned = key_saved = walk.moved = false;
  written = false;
  // Needs the attributes as read from the file, so `header` must not be this block's own hdr,
  // whose attributes were replaced above.
  create_bit_differs = ((header.attributes ^ declared_attributes) & fattr::create) != 0;
}

// name_ views own_name_, so it must stay declared after it.
FileVar::FileVar(FileDecl decl, std::size_t name_width)
    : decl_(std::move(decl)), own_name_(name_width, ' '), name_(own_name_) {
  // The record buffer starts as blank texts and zero numbers.
  own_record_.assign(decl_.data_length(), 0);
  for (const auto& f : decl_.fields)
    if (f.type == ftype::string)
      for (std::size_t i = 0; i < f.length; ++i) own_record_[f.offset + i] = ' ';
  record = own_record_;
  if (has_memo() && decl_.memo_length) own_memo_.assign(*decl_.memo_length, ' ');
  memo = own_memo_;
  keys.resize(decl_.keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) keys[k].declared_attr = decl_.keys[k].attr;
}

void FileVar::set_name(std::string_view text) {
  std::fill(name_.begin(), name_.end(), std::uint8_t{' '});
  std::copy_n(text.begin(), std::min(text.size(), name_.size()), name_.begin());
}

namespace {
std::span<std::uint8_t> rebind(std::span<std::uint8_t> storage, std::span<const std::uint8_t> current) {
  // Checked before the copy, so a wrong size leaves both buffers and the binding unchanged.
  if (storage.size() != current.size()) throw std::logic_error("bound buffer of the wrong size");
  std::copy(current.begin(), current.end(), storage.begin());
  return storage;
}
}  // namespace

void FileVar::bind_record(std::span<std::uint8_t> storage) { record = rebind(storage, record); }
void FileVar::bind_memo(std::span<std::uint8_t> storage) { memo = rebind(storage, memo); }
void FileVar::bind_name(std::span<std::uint8_t> storage) { name_ = rebind(storage, name_); }

}  // namespace kt::files
