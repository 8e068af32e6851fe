// DECIMAL: packed decimal digits with a sign nibble.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kt::values {

// Bytes of a DECIMAL with i integer digits and d decimal places.
constexpr std::size_t decimal_bytes(int i, int d) { return static_cast<std::size_t>((i + d + 2) / 2); }

// Packs a number into i integer digits and d decimal places through the
// text "%+#0*.*f" (width i + d + 2, precision d): a value with more integer
// digits keeps the high-order ones.
void pack_decimal(double value, int i, int d, std::uint8_t* out);
// Reads a packed DECIMAL as the nearest REAL of its digits.
double decimal_to_real(const std::uint8_t* packed, int i, int d);

}  // namespace kt::values
