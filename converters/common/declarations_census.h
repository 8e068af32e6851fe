// The census file declarations: the record before version 6 (KTO, and the
// same layout as KTT for the temporary file), the version-6 record (CEN) and
// the version-7 record (CNW). Each function returns the declaration as the
// engine uses it; the key components are resolved from the field tables by
// label, so a key always names the field's number, offset and length.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "files/declaration.h"

namespace kt::converters {

namespace census_detail {

struct FieldRow {
  std::string_view label;
  std::uint8_t type;
  std::uint16_t length;  // for STRING; the other types have their fixed sizes
};

inline constexpr std::uint8_t S = files::ftype::string;
inline constexpr std::uint8_t L = files::ftype::long_;
inline constexpr std::uint8_t R = files::ftype::real;
inline constexpr std::uint8_t B = files::ftype::byte;
inline constexpr std::uint8_t D = files::ftype::decimal;

// DECIMAL(5,0): five digits packed in three bytes.
inline constexpr std::uint16_t decimal_length = 3;
inline constexpr std::uint8_t decimal_digits = 5;

// Census key attribute bytes.
inline constexpr std::uint8_t dup_upper_blank = 0x70;  // duplicates, upper case, blank entries
inline constexpr std::uint8_t dup_upper = 0x30;        // duplicates, upper case
inline constexpr std::uint8_t dup_blank = 0x50;        // duplicates, blank entries
inline constexpr std::uint8_t unique_blank = 0x40;     // unique, blank entries

// Fields follow one another without gaps, so each offset is the sum of the
// lengths before it.
inline std::vector<files::FieldDecl> make_fields(std::initializer_list<FieldRow> rows) {
  std::vector<files::FieldDecl> out;
  std::uint16_t offset = 0;
  for (const auto& r : rows) {
    files::FieldDecl f{};
    f.type = r.type;
    f.label = std::string(r.label);
    f.offset = offset;
    f.length = r.length;
    if (r.type == D) {
      f.length = decimal_length;
      f.digits = decimal_digits;
      f.places = 0;
    }
    out.push_back(f);
    offset = static_cast<std::uint16_t>(offset + f.length);
  }
  return out;
}

inline files::KeyDecl make_key(const std::vector<files::FieldDecl>& fields, std::string_view label,
                               std::uint8_t attr, std::initializer_list<std::string_view> parts) {
  files::KeyDecl k{};
  k.label = std::string(label);
  k.attr = attr;
  for (auto part : parts) {
    std::uint16_t number = 0;
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].label == part) number = static_cast<std::uint16_t>(i + 1);
    if (number == 0) throw std::logic_error("census key names an unknown field");
    const auto& f = fields[number - 1];
    k.components.push_back({f.type, number, f.offset, static_cast<std::uint8_t>(f.length)});
  }
  return k;
}

// The fields KTO, KTT, CEN and CNW share, in their order, between the
// layout-specific ones.
inline std::vector<files::FieldDecl> kto_fields() {
  return make_fields({
      {"STATE", S, 2},        {"COUNTY", S, 10},       {"TOWN", S, 15},        {"CENSUS_DATE", D, 0},
      {"PAGE_NUMBER", S, 5},  {"FAMILY_NUM", S, 5},    {"REEL", S, 7},         {"HOUSE_HOLD", S, 5},
      {"LAST_NAME", S, 15},   {"FIRST_NAME", S, 15},   {"AGE", S, 3},          {"SEX", S, 1},
      {"BIRTH_YEAR", S, 4},   {"BIRTH_MONTH", S, 3},   {"RACE", S, 2},         {"RELATIONSHIP", S, 15},
      {"OCCUPATION", S, 15},  {"MAR_STATUS", S, 2},    {"MAR_MONTH", S, 3},    {"YRS_MARRIED", B, 1},
      {"NUM_CHILDREN", B, 1}, {"NUM_LIVING", B, 1},    {"PROPERTY", L, 4},     {"PERSONAL", L, 4},
      {"BIRTHPLACE", S, 20},  {"FATHER_BORN", S, 20},  {"MOTHER_BORN", S, 20}, {"IMM_YEAR", D, 0},
      {"NATURALIZED", S, 1},  {"LANGUAGE", S, 10},     {"MARR_1", S, 1},       {"FATHER_FB", S, 1},
      {"MOTHER_FB", S, 1},    {"A", S, 2},  {"A1", S, 2},  {"B", S, 2},  {"B1", S, 2},  {"C", S, 2},
      {"C1", S, 2},  {"D", S, 2},  {"D1", S, 2},  {"E", S, 2},  {"E1", S, 2},  {"F", S, 2},  {"F1", S, 2},
      {"G", S, 2},   {"G1", S, 2}, {"H", S, 2},   {"H1", S, 2}, {"I", S, 2},   {"I1", S, 2}, {"J", S, 2},
      {"J1", S, 2},  {"K", S, 2},  {"K1", S, 2},  {"L", S, 2},  {"L1", S, 2},  {"M", S, 2},  {"M1", S, 2},
      {"CW_VET", S, 1},       {"REMARKS", S, 40},
  });
}

inline std::vector<files::FieldDecl> cen_fields() {
  return make_fields({
      {"STATE", S, 2},        {"COUNTY", S, 10},       {"TOWN", S, 15},        {"CENSUS_DATE", D, 0},
      {"PAGE_NUMBER", S, 5},  {"FAMILY_NUM", S, 5},    {"REEL", S, 7},         {"HOUSE_HOLD", S, 5},
      {"LAST_NAME", S, 15},   {"FIRST_NAME", S, 15},   {"SOUNDEX", S, 5},      {"AGE", S, 3},
      {"AGE_MONTHS", S, 2},   {"SEX", S, 1},           {"BIRTH_YEAR", S, 4},   {"BIRTH_MONTH", S, 3},
      {"RACE", S, 2},         {"RELATIONSHIP", S, 15}, {"OCCUPATION", S, 15},  {"MAR_STATUS", S, 2},
      {"MAR_MONTH", S, 3},    {"YRS_MARRIED", B, 1},   {"NUM_CHILDREN", B, 1}, {"NUM_LIVING", B, 1},
      {"PROPERTY", L, 4},     {"PERSONAL", L, 4},      {"BIRTHPLACE", S, 20},  {"FATHER_BORN", S, 20},
      {"MOTHER_BORN", S, 20}, {"IMM_YEAR", D, 0},      {"NATURALIZED", S, 1},  {"LANGUAGE", S, 10},
      {"MARR_1", S, 1},       {"FATHER_FB", S, 1},     {"MOTHER_FB", S, 1},
      {"A", S, 2},  {"A1", S, 2},  {"B", S, 2},  {"B1", S, 2},  {"C", S, 2},  {"C1", S, 2},  {"D", S, 2},
      {"D1", S, 2}, {"E", S, 2},   {"E1", S, 2}, {"F", S, 2},   {"F1", S, 2}, {"G", S, 2},   {"G1", S, 2},
      {"H", S, 2},  {"H1", S, 2},  {"I", S, 2},  {"I1", S, 2},  {"J", S, 2},  {"J1", S, 2},  {"K", S, 2},
      {"K1", S, 2}, {"L", S, 2},   {"L1", S, 2}, {"M", S, 2},   {"M1", S, 2},
      {"CW_VET", S, 1},
  });
}

inline std::vector<files::FieldDecl> cnw_fields() {
  return make_fields({
      {"SEQUENCE", R, 8},     {"STATE", S, 2},         {"COUNTY", S, 10},      {"TOWN", S, 15},
      {"STREET", S, 15},      {"HOUSE_NUM", S, 10},    {"CENSUS_DATE", D, 0},  {"PAGE_NUMBER", S, 5},
      {"ENUM_DIST", S, 15},   {"FAMILY_NUM", S, 5},    {"REEL", S, 7},         {"HOUSE_HOLD", S, 5},
      {"LAST_NAME", S, 15},   {"FIRST_NAME", S, 15},   {"SOUNDEX", S, 5},      {"AGE", S, 3},
      {"AGE_MONTHS", S, 2},   {"SEX", S, 1},           {"BIRTH_YEAR", S, 4},   {"BIRTH_MONTH", S, 3},
      {"RACE", S, 2},         {"RELATIONSHIP", S, 15}, {"OCCUPATION", S, 20},  {"MAR_STATUS", S, 2},
      {"MAR_MONTH", S, 3},    {"YRS_MARRIED", B, 1},   {"NUM_CHILDREN", B, 1}, {"NUM_LIVING", B, 1},
      {"PROPERTY", L, 4},     {"PERSONAL", L, 4},      {"BIRTHPLACE", S, 20},  {"FATHER_BORN", S, 20},
      {"FATHER_LANG", S, 10}, {"MOTHER_BORN", S, 20},  {"MOTHER_LANG", S, 10}, {"IMM_YEAR", D, 0},
      {"NATURALIZED", S, 1},  {"YEAR_NATUR", D, 0},    {"LANGUAGE", S, 10},    {"MARR_1", S, 1},
      {"FATHER_FB", S, 1},    {"MOTHER_FB", S, 1},
      {"A", S, 2},  {"A1", S, 2},  {"B", S, 2},  {"B1", S, 2},  {"C", S, 2},  {"C1", S, 2},  {"D", S, 2},
      {"D1", S, 2}, {"E", S, 2},   {"E1", S, 2}, {"F", S, 2},   {"F1", S, 2}, {"G", S, 2},   {"G1", S, 2},
      {"H", S, 2},  {"H1", S, 2},  {"I", S, 2},  {"I1", S, 2},  {"J", S, 2},  {"J1", S, 2},  {"K", S, 2},
      {"K1", S, 2}, {"L", S, 2},   {"L1", S, 2}, {"M", S, 2},   {"M1", S, 2},
      {"CW_VET", S, 1},       {"WORK_PLACE", S, 20},   {"TYPE_WORKER", S, 20},
  });
}

// NAME_KEY, COUNTY_KEY, PAGE_KEY, REEL_KEY and HH_KEY, as KTO and CEN have them.
inline std::vector<files::KeyDecl> old_keys(const std::vector<files::FieldDecl>& f) {
  return {
      make_key(f, "NAME_KEY", dup_upper_blank, {"LAST_NAME", "FIRST_NAME", "COUNTY", "CENSUS_DATE"}),
      make_key(f, "COUNTY_KEY", dup_upper, {"COUNTY", "LAST_NAME", "FIRST_NAME", "CENSUS_DATE"}),
      make_key(f, "PAGE_KEY", dup_upper, {"PAGE_NUMBER", "LAST_NAME", "FIRST_NAME", "CENSUS_DATE"}),
      make_key(f, "REEL_KEY", dup_upper, {"REEL", "LAST_NAME", "FIRST_NAME", "CENSUS_DATE"}),
      make_key(f, "HH_KEY", dup_upper, {"CENSUS_DATE", "COUNTY", "TOWN", "HOUSE_HOLD", "FAMILY_NUM"}),
  };
}

inline files::FileDecl census_file(std::string prefix, std::uint16_t attributes) {
  files::FileDecl d;
  d.prefix = std::move(prefix);
  d.attributes = attributes;
  d.record_label = "RECORD";
  d.memo_label = "REMARKS";
  d.further = "   ";
  d.memo_width = 0;
  return d;
}

// Census files with remarks: create, reclaim deleted slots, memo file.
inline constexpr std::uint16_t memo_attributes = files::fattr::create | files::fattr::reclaim | files::fattr::memo;
// Census files before version 6: create, reclaim deleted slots.
inline constexpr std::uint16_t plain_attributes = files::fattr::create | files::fattr::reclaim;
// The remarks of CEN and CNW: 200 bytes in the memo file, shown as five lines of 40.
inline constexpr std::uint16_t remarks_length = 200;

inline files::FileDecl old_census(std::string prefix) {
  auto d = census_file(std::move(prefix), plain_attributes);
  d.fields = kto_fields();
  d.keys = old_keys(d.fields);
  return d;
}

}  // namespace census_detail

// The census record before version 6; remarks are a 40-character field.
inline files::FileDecl KTO() { return census_detail::old_census("KTO"); }

// The same layout under its own prefix, for the temporary file KTTEMP.DAT.
inline files::FileDecl KTT() { return census_detail::old_census("KTT"); }

// The version-6 census record.
inline files::FileDecl CEN() {
  using namespace census_detail;
  auto d = census_file("CEN", memo_attributes);
  d.memo_length = remarks_length;
  d.fields = cen_fields();
  d.keys = old_keys(d.fields);
  d.keys.push_back(make_key(d.fields, "SDX_KEY", dup_blank, {"SOUNDEX", "LAST_NAME", "FIRST_NAME"}));
  return d;
}

// The version-7 census record.
inline files::FileDecl CNW() {
  using namespace census_detail;
  auto d = census_file("CNW", memo_attributes);
  d.memo_length = remarks_length;
  d.fields = cnw_fields();
  const auto& f = d.fields;
  d.keys = {
      make_key(f, "NAME_KEY", dup_upper_blank, {"LAST_NAME", "FIRST_NAME", "COUNTY", "CENSUS_DATE"}),
      make_key(f, "COUNTY_KEY", dup_upper, {"COUNTY", "LAST_NAME", "FIRST_NAME", "CENSUS_DATE"}),
      make_key(f, "SEQ_KEY", unique_blank, {"SEQUENCE"}),
      make_key(f, "HH_KEY", dup_upper, {"CENSUS_DATE", "COUNTY", "TOWN", "HOUSE_HOLD", "FAMILY_NUM"}),
      make_key(f, "SDX_KEY", dup_blank, {"SOUNDEX", "LAST_NAME", "FIRST_NAME"}),
  };
  return d;
}

}  // namespace kt::converters
