// The profile and data-profile declarations: PFS (version-6 profile), PFD
// (version-7 profile), PRS (version-6 data profile), PRD (UPLIFT67's
// version-7 data profile) and PRD60 (UPLIFT60's PRD: the version-6 data
// profile under the prefix "PRD"). Attributes 0x0080 (create only), no memo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/declaration.h"

namespace kt::converters {

namespace profile_detail {

// Unique, upper case, blank entries indexed.
inline constexpr std::uint8_t key_unique_upper_blank = 0x60;

inline files::FieldDecl field(std::uint8_t type, const char* label, std::uint16_t offset, std::uint16_t length) {
  files::FieldDecl f{};
  f.type = type;
  f.label = label;
  f.offset = offset;
  f.length = length;
  return f;
}

// A key of one component: the field numbered `field_no` (from 1).
inline files::KeyDecl key(const char* label, const files::FileDecl& decl, std::uint16_t field_no) {
  const files::FieldDecl& f = decl.fields[field_no - 1u];
  return files::KeyDecl{
      label, key_unique_upper_blank, {{f.type, field_no, f.offset, static_cast<std::uint8_t>(f.length)}}};
}

inline files::FileDecl base(const char* prefix) {
  files::FileDecl d;
  d.prefix = prefix;
  d.attributes = files::fattr::create;
  return d;
}

// The version-6 data profile's fields and keys under a prefix.
inline files::FileDecl data_profile_v6(const char* prefix) {
  files::FileDecl d = base(prefix);
  d.fields = {field(files::ftype::string, "DATA_FILE", 0, 8), field(files::ftype::string, "DESC", 8, 25)};
  d.keys = {key("FILE_KEY", d, 1), key("DESC_KEY", d, 2)};
  return d;
}

}  // namespace profile_detail

// Version-6 profile: record length 32, data offset 139.
inline files::FileDecl PFS() {
  using namespace profile_detail;
  files::FileDecl d = base("PFS");
  d.fields = {field(files::ftype::string, "DATA_PATH", 0, 25), field(files::ftype::string, "STATE", 25, 2)};
  return d;
}

// Version-7 profile: record length 68, data offset 193.
inline files::FileDecl PFD() {
  using namespace profile_detail;
  files::FileDecl d = base("PFD");
  d.fields = {field(files::ftype::string, "DATA_PATH", 0, 25), field(files::ftype::string, "DATA_FILE", 25, 12),
              field(files::ftype::string, "DATA_DESC", 37, 25), field(files::ftype::byte, "OPENED", 62, 1)};
  return d;
}

// Version-6 data profile: record length 38, data offset 189, keys K01 and K02.
inline files::FileDecl PRS() { return profile_detail::data_profile_v6("PRS"); }

// UPLIFT67's version-7 data profile: record length 42, data offset 216.
inline files::FileDecl PRD() {
  using namespace profile_detail;
  files::FileDecl d = base("PRD");
  d.fields = {field(files::ftype::string, "DATA_FILE", 0, 8), field(files::ftype::string, "DESC", 8, 25),
              field(files::ftype::long_, "SEQUENCE", 33, 4)};
  d.keys = {key("FILE_KEY", d, 1), key("DESC_KEY", d, 2)};
  return d;
}

// UPLIFT60's PRD: the version-6 data profile, prefix "PRD".
inline files::FileDecl PRD60() { return profile_detail::data_profile_v6("PRD"); }

}  // namespace kt::converters
