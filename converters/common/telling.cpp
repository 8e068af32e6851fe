#include "converters/common/telling.h"

#include <iostream>
#include <string>

namespace kt::converters {

void show_progress(Core& core, keys::Builder& builder, RunProgress& progress) {
  if (auto& r = core.platform().renderer) r->set_status_source([&progress] { return progress.line(); });
  builder.progress = [&core, &progress](const keys::BuildProgress& p) {
    progress.keys(p);
    core.present();
  };
}

int key_files_of(const files::FileDecl& decl) {
  int n = 0;
  for (const auto& k : decl.keys) n += k.is_index() ? 0 : 1;
  return n;
}

void tell_end(const Core& core, const ProgramExit& end, const RunReport& report, const HaltContext& context,
              bool quiet, std::string_view program) {
  // A quiet end (a command line the start-up refused) has said what it had to.
  if (end.exit_code != 0 && end.message.empty()) return;
  const Outcome outcome = RunReport::outcome_of(end, report.started());
  if (outcome == Outcome::halted) {
    const std::string cause = halt_cause(core.last_halt(), context);
    if (!cause.empty()) std::cerr << "Cause: " << cause << ".\n";
    // The installation's state follows here.
  }
  std::cerr.flush();
  if (quiet) return;
  std::cout << report.lines(outcome);
  if (outcome == Outcome::halted || outcome == Outcome::stopped)
    std::cout << "What to do: put back the copy of this directory you made before the run and run " << program
              << " again; without a copy, see \"A STOPPED RUN\" in " << program << "(1).\n";
  std::cout.flush();
}

}  // namespace kt::converters
