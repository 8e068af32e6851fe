// File declarations: the constant description of a data file that a program
// carries (fields, keys, memo), from which CREATE writes the descriptor area
// and against which OPEN checks a file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kt::files {

// Field type codes as field descriptors hold them.
namespace ftype {
inline constexpr std::uint8_t long_ = 1;
inline constexpr std::uint8_t real = 2;
inline constexpr std::uint8_t string = 3;
inline constexpr std::uint8_t short_ = 4;
inline constexpr std::uint8_t byte = 5;
inline constexpr std::uint8_t decimal = 8;
}  // namespace ftype

// Data file attribute word bits.
namespace fattr {
inline constexpr std::uint16_t in_use = 0x0001;
inline constexpr std::uint16_t owner_keyed = 0x0002;
inline constexpr std::uint16_t scrambled = 0x0004;
inline constexpr std::uint16_t memo = 0x0008;
inline constexpr std::uint16_t refused = 0x0010;
inline constexpr std::uint16_t reclaim = 0x0020;
inline constexpr std::uint16_t create = 0x0080;
}  // namespace fattr

struct FieldDecl {
  std::uint8_t type;
  std::string label;          // without the prefix, e.g. "DATA_PATH"
  std::uint16_t offset;       // in the record data (prefix not counted)
  std::uint16_t length;
  std::uint8_t digits = 0;    // DECIMAL only
  std::uint8_t places = 0;    // DECIMAL only
  std::uint16_t carried1 = 0;
  std::uint16_t carried2 = 0;
};

struct KeyComponent {
  std::uint8_t type;
  std::uint16_t field;   // counted from 1 in field order
  std::uint16_t offset;  // in the record data
  std::uint8_t length;
};

struct KeyDecl {
  std::string label;      // without the prefix, e.g. "FILE_KEY"
  std::uint8_t attr;      // key attribute byte (low 4 bits 1: an index)
  std::vector<KeyComponent> components;

  bool is_index() const { return (attr & 0x0F) == 1; }
  std::uint8_t length() const {
    unsigned n = 0;
    for (const auto& c : components) n += c.length;
    return static_cast<std::uint8_t>(n);
  }
};

struct FileDecl {
  std::string prefix;                   // 3 characters, e.g. "CEN"
  std::uint16_t attributes = fattr::create;
  std::string record_label = "RECORD";
  std::string memo_label = "REMARKS";
  std::string further = "   ";
  std::uint16_t memo_width = 0;
  std::optional<std::uint16_t> memo_length;  // the memo declaration, when there is one
  std::vector<FieldDecl> fields;
  std::vector<KeyDecl> keys;                 // keys and indexes in declaration order
  std::vector<std::string> text_entries;     // none in this system
  std::vector<std::vector<std::uint8_t>> dimension_entries;  // none in this system

  std::uint16_t data_length() const {
    unsigned end = 0;
    for (const auto& f : fields) end = std::max<unsigned>(end, f.offset + f.length);
    return static_cast<std::uint16_t>(end);
  }
  std::uint16_t record_length() const { return static_cast<std::uint16_t>(data_length() + 5); }
  // "PFS:DATA_PATH" style name of a field or key.
  std::string qualified(const std::string& label) const { return prefix + ":" + label; }
};

}  // namespace kt::files
