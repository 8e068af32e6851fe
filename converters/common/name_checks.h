// The names a run will meet, checked before it changes anything: at each
// there must be a regular file or nothing. A symbolic link would have the run
// read or write a file elsewhere, a FIFO would have it wait for ever, and a
// directory or a device is no file of an installation; the run refuses each
// at once, naming it and saying what is there.
#pragma once

#include <string>
#include <vector>

#include "converters/common/prechecks.h"
#include "converters/common/run_state.h"
#include "files/declaration.h"
#include "platform/dos_files.h"

namespace kt::converters {

// The names of a data file of this declaration that a run may read, write,
// create or remove: the data file, its key, index and memo files, and its
// transaction log (".LOG").
std::vector<std::string> names_of_file(const files::FileDecl& decl, const std::string& data_name);

// Every name the run of `order` will read, write, create or remove for the
// files its state leaves something to do with: under each file's own name
// those of the old and of the new layout, the key rebuild's run files and
// its duplicates report; under the temporary name those of the old layout.
// Then `also` (names the run reads beside its order of work).
std::vector<std::string> names_a_run_meets(const OrderOfWork& order, const RunState& state,
                                           const std::vector<std::string>& also);

// The first of `names` at which there is anything but a regular file (or
// nothing): 5 "ACCESS DENIED" with its full path, the refusal recorded in the
// file services' last failure with what is there, for the halt's Cause line.
Finding entries_in_the_way(platform::DosFiles& dos, const std::vector<std::string>& names);

}  // namespace kt::converters
