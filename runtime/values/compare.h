// Comparisons: the string comparison that every text comparison shares,
// COMPARE of two descriptors and TEST of one.
#pragma once

#include "runtime/core/national.h"
#include "runtime/values/descriptor.h"
#include "runtime/values/text.h"

namespace kt::values {

class Values;

// -1, 0 or +1 for left against right: the common part compared as unsigned
// bytes (through the collation table when the flag is set), then the rest of
// the longer one against blanks as signed bytes; trailing blanks never make
// two strings different.
int compare_strings(const NationalConfig& national, TextView left, TextView right);

// Compares two operands by the rules chosen by the left class; reads (and
// so pops) the left side first.
int compare_values(Values& v, Descriptor& left, Descriptor& right);
// The sign of one operand: numbers against 0, texts +1 when any character
// is not a blank.
int test_value(Values& v, Descriptor& operand);

}  // namespace kt::values
