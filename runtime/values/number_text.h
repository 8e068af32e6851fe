// Numbers as text and text as numbers, and the narrowing rules between the
// integer sizes.
#pragma once

#include <cstdint>

#include "runtime/values/text.h"

namespace kt::values {

// Number text: a REAL (or DECIMAL read as REAL) in the general format with
// 14 significant digits ("0.1", "1e+20").
void real_text(double v, TextBuf& out);
// Number text of a LONG or SHORT: signed decimal, no blanks.
void integer_text(std::int32_t v, TextBuf& out);

// Parsed text: the first 32 characters, left-justified and right-trimmed,
// read as a decimal floating-point number; no digits gives 0.
double parse_real(TextView t);
// The integer text rule: the same 32 characters cut at the first '.', read
// as a 32-bit integer; no digits gives 0.
std::int32_t parse_integer(TextView t);
// Reads the longest prefix of [blanks][sign]digits[.digits][e[sign]digits].
double read_decimal_number(const char* p, std::size_t n);

// Truncation toward zero to 64 bits; values out of range (and NaN) give the
// integer indefinite, 0x8000000000000000.
std::int64_t truncate64(double v);
// To LONG from REAL or DECIMAL.
std::int32_t rule31(double v);
// To SHORT from REAL or DECIMAL, and from LONG.
std::int16_t rule15(double v);
std::int16_t rule15(std::int32_t v);
// To BYTE: the least significant byte.
inline std::uint8_t low8(std::int64_t v) { return static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) & 0xFFu); }

}  // namespace kt::values
