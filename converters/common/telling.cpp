#include "converters/common/telling.h"

#include <string>

namespace kt::converters {

void show_progress(Core& core, keys::Builder& builder, RunProgress& progress) {
  if (auto& r = core.platform().renderer) r->set_status_source([&progress] { return progress.line(); });
  builder.progress = [&core, &progress](const keys::BuildProgress& p) {
    progress.keys(p);
    // Its start and its end are shown however fast the rebuild runs; the
    // reading between at the frame rate.
    const bool starts = p.records_read == 0 && p.keys_done == 0;
    core.present(starts || p.keys_done >= p.keys_total);
  };
}

int key_files_of(const files::FileDecl& decl) {
  int n = 0;
  // Three keys of which one is an index give 2.
  for (const auto& k : decl.keys) n += k.is_index() ? 0 : 1;
  return n;
}

std::string removal_failure(Core& core) {
  return core.error_code() == 0 ? std::string() : failure_text(core.dos().last_failure());
}

bool old_data_gone(Core& core, const std::string& old_data) {
  return core.error_code() != 0 && !core.dos().find_first(old_data, 0);
}

void skip_file(RunReport& report, const SafeRun& safe, std::size_t item) {
  const Step step = safe.step(item);
  // A file at finish_removal counts as converted, since only its old files were left to remove.
  if (step == Step::converted || step == Step::finish_removal) report.converted_already();
  else report.skipped();
}

namespace {

// What to do after a halt or a stop, from the state the files are in.
std::string what_to_do(const SafeRun& safe, const std::string& state, std::string_view program) {
  const std::string name(program);
  if (!safe.changed())
    return std::string("What to do: nothing was ") + (safe.rolled_back() ? "converted" : "changed") +
           "; put right what the message above says and run " + name + " again.\n";
  if (state.find(" again to finish.") != std::string::npos)
    return "What to do: run " + name + " again: it finishes the conversion from the files as they are on disk.\n";
  if (state.find("do not fit any stage") != std::string::npos)
    return "What to do: put back the copy of this directory you made before the run; see \"A STOPPED RUN\" in " +
           name + "(1).\n";
  return {};
}

}  // namespace

void tell_end(const Core& core, const std::optional<ProgramExit>& end, int exit_code, const RunReport& report,
              const HaltContext& context, SafeRun& safe, bool quiet, std::string_view program, std::ostream& out,
              std::ostream& err) {
  const bool halted = end && RunReport::outcome_of(*end, report.started()) == Outcome::halted;
  std::string state;
  if (exit_code != 0) {
    if (halted) {
      // A refusal of the run, or a check before it, says what it found; any
      // other halt is explained from the halt.
      std::string cause = safe.refusal_cause();
      if (cause.empty() && safe.planned()) cause = safe.current().finding.cause;
      if (cause.empty()) cause = halt_cause(core.last_halt(), context);
      if (!cause.empty()) err << "Cause: " << cause << ".\n";
    }
    safe.drop_unused_record();
    state = safe.state_line();
    err << state << '\n';
  }
  err.flush();
  // A quiet end (a command line the start-up refused) has said what it had to.
  if (quiet || !end || (exit_code != 0 && end->message.empty())) return;
  const Outcome outcome = RunReport::outcome_of(*end, report.started());
  if (outcome == Outcome::converted && safe.planned() && !safe.changed()) {
    out << program << ": every file is converted already; nothing was changed.\n";
  } else {
    out << report.lines(outcome, safe.finishing());
  }
  if (outcome == Outcome::converted) out << safe.end_notes();
  if (outcome == Outcome::halted || outcome == Outcome::stopped) out << what_to_do(safe, state, program);
  out.flush();
}

}  // namespace kt::converters
