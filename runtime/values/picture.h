// Coded pictures: the display formats that picture strings and screen fields
// with picture carry, their formatter and their reader.
//
// A coded picture, as a picture constant holds it after its type code:
//   0      output length W
//   1..2   kind word (low three bits: 0 numeric, 5 string; bit 3: 0 shows as blanks)
//   3      maximum number of integer digits
//   4      number of decimal places
//   5      fill character
//   6..    W positions of two bytes: the character and the position kind
//          (kind 7 in the low nibble: a digit; bit 5: a leading zero shows as fill)
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/values/text.h"

namespace kt::values {

namespace picture {
inline constexpr std::size_t width = 0;
inline constexpr std::size_t kind_word = 1;
inline constexpr std::size_t integer_digits = 3;
inline constexpr std::size_t decimals = 4;
inline constexpr std::size_t fill = 5;
inline constexpr std::size_t positions = 6;
inline constexpr std::size_t position_size = 2;

inline constexpr std::uint16_t kind_mask = 0x07;
inline constexpr std::uint16_t kind_numeric = 0;
inline constexpr std::uint16_t kind_string = 5;
inline constexpr std::uint16_t zero_blank = 0x08;
inline constexpr std::uint8_t position_mask = 0x0F;
inline constexpr std::uint8_t digit = 7;
inline constexpr std::uint8_t leading_blank = 0x20;

constexpr std::size_t coded_size(std::size_t w) { return positions + position_size * w; }
}  // namespace picture

class PictureView {
 public:
  explicit PictureView(const std::uint8_t* coded) : p_(coded) {}
  const std::uint8_t* data() const { return p_; }
  std::size_t width() const { return p_[picture::width]; }
  std::uint16_t kind_word() const;
  int integer_digits() const { return p_[picture::integer_digits]; }
  int decimals() const { return p_[picture::decimals]; }
  std::uint8_t fill() const { return p_[picture::fill]; }
  std::uint8_t char_at(std::size_t k) const { return p_[picture::positions + picture::position_size * k]; }
  std::uint8_t kind_at(std::size_t k) const { return p_[picture::positions + picture::position_size * k + 1]; }
  bool is_digit(std::size_t k) const { return (kind_at(k) & picture::position_mask) == picture::digit; }
  bool is_string() const { return (kind_word() & picture::kind_mask) == picture::kind_string; }
  bool is_numeric() const { return (kind_word() & picture::kind_mask) == picture::kind_numeric; }

 private:
  const std::uint8_t* p_;
};

// Formats a number through the picture into exactly W characters: W blanks
// for 0 when the picture asks so, W asterisks when the value has more integer
// digits than the picture allows, else the digits right-aligned in the digit
// positions.
void format_picture(PictureView p, double value, std::uint8_t* out);
// Reads formatted characters back into plain number text ("-123.45"): the
// digits of the digit positions, blanks reading as 0.
void deformat_picture(PictureView p, TextView shown, TextBuf& out);

// A coded numeric picture of w digit positions, leading zeros shown as
// blanks except in the last position, no decimals, fill blank; `zero_blank`
// shows the value 0 as all blanks (the converters' record counters).
std::vector<std::uint8_t> counter_picture(int w, bool zero_blank = true);

}  // namespace kt::values
