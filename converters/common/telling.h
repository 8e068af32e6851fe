// What a converter tells the user beside the product's screens, wired in one
// place for both programs: the progress line while it converts, and once the
// terminal is given back the cause of a halt on standard error and what the
// run did on standard output.
#pragma once

#include <string_view>

#include "converters/common/halt_cause.h"
#include "converters/common/run_progress.h"
#include "converters/common/run_report.h"
#include "keys/build.h"
#include "runtime/core/core.h"

namespace kt::converters {

// The renderer draws `progress` on the terminal's last row at its frame
// rate; the key rebuild reports to it as it reads.
void show_progress(Core& core, keys::Builder& builder, RunProgress& progress);

// The key files BUILD writes for a declaration (its keys, not its indexes).
int key_files_of(const files::FileDecl& decl);

// After the exit path: the "Cause:" line below a halt message (standard
// error), then unless `quiet` the end-of-run lines (standard output).
void tell_end(const Core& core, const ProgramExit& end, const RunReport& report, const HaltContext& context,
              bool quiet, std::string_view program);

}  // namespace kt::converters
