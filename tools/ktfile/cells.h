// Field values decoded for output: every type of the engine as a typed cell
// (text in UTF-8 with trailing blanks trimmed, numbers exact), and the
// record's fields and memo as one row of cells.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "files/declaration.h"

namespace kt::ktfile {

enum class CellKind { text, integer, real, decimal, raw, boolean, null };

struct Cell {
  CellKind kind = CellKind::null;
  std::string text;        // the value as text: UTF-8, a number, or hexadecimal bytes
  std::int64_t integer = 0;
  double real = 0;         // REAL, and DECIMAL as the nearest double
  bool is_number() const { return kind == CellKind::integer || kind == CellKind::real || kind == CellKind::decimal; }
};

// Code page 437 text to UTF-8, trailing blanks (and zero bytes) trimmed.
std::string text_of(std::span<const std::uint8_t> bytes);
// The same for a name as the file stores it (code page 437 bytes in a string).
std::string text_of_name(const std::string& stored);
std::string hex_of(std::span<const std::uint8_t> bytes);

// A field's stored bytes decoded by its type code: 1 LONG, 2 REAL, 3 STRING,
// 4 SHORT, 5 BYTE, 8 DECIMAL; an unknown type, or a number whose length does
// not fit its type, is shown as its bytes in hexadecimal.
Cell decode_field(const files::FieldDecl& f, std::span<const std::uint8_t> record);
// The exact decimal text of a packed DECIMAL of i integer digits and d
// places ("-12.50"), or "" when a digit nibble is not 0 to 9.
std::string decimal_text(std::span<const std::uint8_t> packed, int i, int d);
// A key component's bytes as a record would store them, from their encoded
// form in a key value (text stays as the key holds it: upper-cased where the
// key ignores case, and through the collation table when one is in force).
std::vector<std::uint8_t> stored_bytes(std::uint8_t type, std::span<const std::uint8_t> encoded);

// ISO 8601 forms of the standard date and time ("" when out of range).
std::string iso_date(std::int32_t std_date);
std::string iso_time(std::int32_t std_time);

}  // namespace kt::ktfile
