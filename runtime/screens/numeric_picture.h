// Numeric pictures: the display format of a numeric screen field.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kt::screens {

struct PicturePosition {
  std::uint8_t ch = ' ';
  std::uint8_t kind = 0;
};

namespace picture_kind {
inline constexpr std::uint16_t kind_mask = 0x07;  // low three bits of the kind word: 0 numeric
inline constexpr std::uint16_t zero_blank = 0x08;  // the value 0 shows as all blanks
inline constexpr std::uint8_t position_mask = 0x0F;
inline constexpr std::uint8_t digit = 7;             // a digit position
inline constexpr std::uint8_t leading_blank = 0x20;  // a leading zero here shows as a blank
}  // namespace picture_kind

struct NumericPicture {
  std::uint16_t kind_word = 0;
  int integer_digits = 0;
  int decimals = 0;
  std::uint8_t fill = ' ';
  std::vector<PicturePosition> positions;  // one per output character

  int width() const { return static_cast<int>(positions.size()); }

  // A counter of `w` digits: leading zeros blank, 0 shown as all blanks.
  static NumericPicture counter(int w);
};

// Formats a number through a picture (W characters).
std::string format_picture(const NumericPicture& p, double value);
// Reads a number back from the characters of a field: the digits in its
// digit positions, blanks reading as 0.
double read_picture(const NumericPicture& p, std::string_view cells);

// The formatter numeric screen fields use; replaceable by the run time's
// general picture formatter.
using PictureFormatter = std::function<std::string(const NumericPicture&, double)>;
using PictureReader = std::function<double(const NumericPicture&, std::string_view)>;

}  // namespace kt::screens
