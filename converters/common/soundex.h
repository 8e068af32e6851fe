// SOUNDEX: the function procedure that gives a surname's phonetic code, a
// first character and four digits, as the version-6 census field SOUNDEX
// holds it. One by-value STRING(30) parameter; the code comes back on top of
// the STRING value stack, where the caller's ASSIGN from -4 takes it.
//
// The rules are the product's own, not the textbook ones: the first
// character is copied whatever it is and never coded; of a run of equal
// characters only the last is looked at; characters other than A to Z give
// no digit but count as neighbours; positions that receive no digit keep
// their "0".
#pragma once

#include "converters/common/control.h"
#include "runtime/procs/declare.h"
#include "runtime/procs/procs.h"
#include "runtime/values/values.h"

namespace kt::converters {

// The procedure and the entries of its own table.
struct Soundex {
  procs::DeclaredProcedure procedure;
  values::Handle NAME{};        // the parameter, STRING(30)
  values::Handle NAME_CHARS{};  // BYTE[31] over NAME and one blank after it
  values::Handle CODE{};        // STRING(5), the result
  values::Handle CODE_CHARS{};  // BYTE[5] over CODE
  values::Handle TABLE_CHARS{}; // BYTE[26] over the code table
  values::Handle L{}, P{}, I{}, NEXT_I{}, K{};  // LONG
  values::Handle C{}, D{};                       // BYTE
};

// Declares SOUNDEX as a function in a source module of its own and gives
// its handles. The objects must live as long as the program.
Soundex declare_soundex(values::Values& values, procs::Procs& procs, control::Control& control);

}  // namespace kt::converters
