/*
 * Turns the codes and labels of a schema into the words and column names that are shown, and finds
 * a key from what was typed. Field numbers in key components count from 1, while the vectors here
 * count from 0, so each lookup checks the range and subtracts one. The functions keep no state
 * between calls.
 */
#include "tools/ktfile/names.h"

#include <algorithm>
#include <cctype>

#include "files/key_file.h"

namespace kt::ktfile {

std::string pad(const std::string& s, std::size_t width) {
  // A longer text is returned whole, not cut to the width.
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

std::string type_name(std::uint8_t t) {
  switch (t) {
    case files::ftype::long_: return "LONG";
    case files::ftype::real: return "REAL";
    case files::ftype::string: return "STRING";
    case files::ftype::short_: return "SHORT";
    case files::ftype::byte: return "BYTE";
    case files::ftype::decimal: return "DECIMAL";
    default: return "type " + std::to_string(t);
  }
}

std::string attribute_words(std::uint16_t a) {
  static const struct {
    std::uint16_t bit;
    const char* word;
  } bits[] = {{files::fattr::in_use, "in use"},       {files::fattr::owner_keyed, "owner-keyed"},
              {files::fattr::scrambled, "scrambled"}, {files::fattr::memo, "memo"},
              {files::fattr::refused, "refused"},     {files::fattr::reclaim, "reclaim"},
              {files::fattr::create, "create"}};
  std::string out;
  for (const auto& b : bits)
    if (a & b.bit) out += (out.empty() ? "" : ", ") + std::string(b.word);
  // Bits that are not in the table are not shown; if none of the known ones is set, the result is
  // "none".
  return out.empty() ? "none" : out;
}

std::string key_flag_words(std::uint8_t attr) {
  // The low four bits tell the kind and the higher bits are flags: 0x11 gives "index, duplicates"
  // and 0x20 gives "key, unique, upper-case".
  std::string out = (attr & 0x0F) == 1 ? "index" : "key";
  out += (attr & 0x10) ? ", duplicates" : ", unique";
  if (attr & 0x20) out += ", upper-case";
  if (attr & 0x40) out += ", blank-entry";
  return out;
}

std::string component_name(const Schema& s, const files::KeyComponent& c) {
  if (c.field >= 1 && c.field <= s.field_names.size()) return s.field_names[c.field - 1];
  return "field " + std::to_string(c.field);
}

std::string memo_column(const Schema& s) {
  std::string label = s.header.memo_label;
  while (!label.empty() && (label.back() == ' ' || label.back() == '\0')) label.pop_back();
  std::string prefix = s.header.prefix;
  while (!prefix.empty() && prefix.back() == ' ') prefix.pop_back();
  std::string name = prefix + ":" + (label.empty() ? "MEMO" : label);
  // A field may already have the memo's name; the suffix keeps the two columns apart.
  for (const auto& f : s.field_names)
    if (f == name) return name + " (memo)";
  return name;
}

std::string key_path(const Schema& s, std::size_t k) { return files::KeyFiles::path_for(s.path, s.decl, k); }

std::vector<Cell> component_values(const Schema& s, const files::KeyDecl& key, std::span<const std::uint8_t> value) {
  std::vector<Cell> out;
  std::size_t at = 0;
  for (const auto& c : key.components) {
    // A value too short for the next component ends the list, so the result can have fewer cells
    // than the key has components.
    if (at + c.length > value.size()) break;
    files::FieldDecl f{};
    f.type = c.type;
    f.length = c.length;
    // The digits and places are taken from the field itself. For a field number outside the layout
    // they stay 0.
    if (c.field >= 1 && c.field <= s.decl.fields.size()) {
      f.digits = s.decl.fields[c.field - 1].digits;
      f.places = s.decl.fields[c.field - 1].places;
    }
    out.push_back(decode_field(f, stored_bytes(c.type, value.subspan(at, c.length))));
    at += c.length;
  }
  return out;
}

int find_key(const Schema& s, const std::string& which) {
  auto upper = [](std::string t) {
    for (auto& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return t;
  };
  // Names and labels are tried before numbers, so a key labelled "2" is found ahead of the second
  // key.
  for (std::size_t k = 0; k < s.key_names.size(); ++k)
    if (upper(s.key_names[k]) == upper(which) || upper(s.decl.keys[k].label) == upper(which)) return static_cast<int>(k);
  // At most five digits, so std::stoul cannot overflow. "1" gives index 0; "0" or a number past
  // the last key gives -1.
  if (!which.empty() && which.size() < 6 && std::all_of(which.begin(), which.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    unsigned long n = std::stoul(which);
    if (n >= 1 && n <= s.key_names.size()) return static_cast<int>(n - 1);
  }
  return -1;
}

}  // namespace kt::ktfile
