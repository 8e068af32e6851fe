// The plain line below a halt message: what the codes cannot say. The
// operating system's own words for the failure, the file that really failed
// (a key or memo file rather than its data file), a name from DATAPRO.DAT
// that is no valid file name (with escapes for unprintable bytes), the census
// file behind a temporary name, and for a file in the wrong layout the layout
// it is really in.
#pragma once

#include <string>
#include <vector>

#include "files/declaration.h"
#include "runtime/core/core.h"

namespace kt::converters {

// A layout a file may turn out to be in, and what that means for the user.
struct KnownLayout {
  files::FileDecl decl;
  std::string means;  // e.g. "already version 7: it has been converted before"
};

// What the converter knows about the file in hand when a halt comes.
struct HaltContext {
  // The census file in hand as DATAPRO.DAT names it (its bytes, trailing
  // blanks removed), its description, and the temporary name it was moved
  // to (empty while it is still under its own name).
  bool census_in_hand = false;
  std::string census_name;
  std::string census_desc;
  std::string temporary;  // "OLDDATA.DAT", "KTTEMP.DAT"
  // The layouts a file may be in instead of the one expected.
  std::vector<KnownLayout> layouts;
};

// The text after "Cause: ", or empty when there is nothing to add.
std::string halt_cause(const HaltRecord& halt, const HaltContext& context);

// A failed request of the file services as the user reads it: the file's
// name and the operating system's words ("KTTEMP.K01: Permission denied").
std::string failure_text(const platform::DosFiles::Failure& failure);

// The bytes of a name as text: printable ASCII as it is, every other byte as
// \xNN.
std::string escaped(const std::string& bytes);
// Whether a name is a DOS file name: 1 to 8 characters, optionally a dot and
// up to 3 more, each a character DOS allows in names.
bool valid_dos_name(const std::string& name);

}  // namespace kt::converters
