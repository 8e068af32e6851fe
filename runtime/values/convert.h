// The conversion matrix: one routine per (source class, destination class),
// and the readers and writers its cells are made of.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/values/descriptor.h"
#include "runtime/values/text.h"
#include "runtime/values/types.h"

namespace kt::values {

class Values;

using Routine = void (*)(Values&, Descriptor& source, Descriptor& destination);
using Matrix = std::array<std::array<Routine, cls::count>, cls::count>;

// Row = source class, column = destination class.
const Matrix& conversion_matrix();
// Moves the source's value into the destination through the matrix.
void convert(Values& v, Descriptor& source, Descriptor& destination);

// Values held in a descriptor.
Descriptor short_literal(std::int16_t value);  // class 8
Descriptor long_value(std::int32_t value);     // class 5
Descriptor real_value(double value);           // class 2
Descriptor string_value(TextView text);        // class 12, at most 255 characters
std::int32_t long_in(const Descriptor& d);     // the value of a class 5 descriptor
std::int16_t short_in(const Descriptor& d);    // class 8
double real_in(const Descriptor& d);           // class 2
TextView text_in(const Descriptor& d);         // class 12

// Readers: the source's value as each destination kind takes it. Reading a
// stack class pops it, so each source is read once.
double real_of(Values& v, Descriptor& s);
std::int32_t long_of(Values& v, Descriptor& s);
std::int16_t short_of(Values& v, Descriptor& s);
std::uint8_t byte_of(Values& v, Descriptor& s);
// The source as text, the characters a string destination receives: number
// text for numbers, the displayed characters of screen fields, the stored
// characters of strings and picture strings (in place, full length).
TextView text_of(Values& v, Descriptor& s, TextBuf& buf);
// The text a string source is read as a number from: a picture source
// deformatted, a screen field's displayed characters.
TextView number_source_text(Values& v, Descriptor& s, TextBuf& buf);
// The characters on the display under a screen field (blanks when the field
// is not the open screen's).
TextView displayed_text(Values& v, const Descriptor& s, TextBuf& buf);

// Writers by destination kind.
void put_decimal(Values& v, Descriptor& d, const std::uint8_t* packed);
void put_real(Values& v, Descriptor& d, double value);
void put_long(Values& v, Descriptor& d, std::int32_t value);
void put_short(Values& v, Descriptor& d, std::int16_t value);
void put_byte(Values& v, Descriptor& d, std::uint8_t value);
// Characters into a string value, the string stack, a screen field or a
// string variable (padded with blanks or cut to its length).
void put_text(Values& v, Descriptor& d, TextView text);
// Number text formatted through the destination's picture.
void put_formatted(Values& v, Descriptor& d, TextView number_text);
// Writes text into a screen field's cells; nothing when the field is not
// the open screen's.
void show_text(Values& v, const Descriptor& d, TextView text);

}  // namespace kt::values
