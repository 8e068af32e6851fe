// What a converter tells the user beside the product's screens, wired in one
// place for both programs: the progress line while it converts, and once the
// terminal is given back the cause of a halt on standard error and what the
// run did on standard output.
#pragma once

#include <optional>
#include <ostream>
#include <string_view>

#include "converters/common/halt_cause.h"
#include "converters/common/run_progress.h"
#include "converters/common/run_report.h"
#include "converters/common/safe_run.h"
#include "keys/build.h"
#include "runtime/core/core.h"

namespace kt::converters {

// The renderer draws `progress` on the terminal's last row at its frame
// rate; the key rebuild reports to it as it reads, its first and its last
// report (0 and 100 %) drawn at once.
void show_progress(Core& core, keys::Builder& builder, RunProgress& progress);

// The key files BUILD writes for a declaration (its keys, not its indexes).
int key_files_of(const files::FileDecl& decl);

// After a REMOVE of a converted file's old files: the failure that stopped
// it as the user reads it, or empty when they are gone.
std::string removal_failure(Core& core);
// After a REMOVE that failed: whether its data file `old_data` is gone (the
// failure came after it was deleted).
bool old_data_gone(Core& core, const std::string& old_data);

// The file in hand of the order of work (item `item`) is skipped: converted
// before, or listed but missing.
void skip_file(RunReport& report, const SafeRun& safe, std::size_t item);

// After the run, once the terminal is given back: below a halt message the
// "Cause:" line, then after a halt or a stop the "State:" line (on `err`);
// unless `quiet`, the end-of-run lines (on `out`). `end` is how the program
// ended (none when it never ran).
void tell_end(const Core& core, const std::optional<ProgramExit>& end, int exit_code, const RunReport& report,
              const HaltContext& context, SafeRun& safe, bool quiet, std::string_view program, std::ostream& out,
              std::ostream& err);

}  // namespace kt::converters
