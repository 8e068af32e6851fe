#include "converters/common/safe_run.h"

#include <vector>

#include "files/file_name.h"

namespace kt::converters {

void SafeRun::plan(const RunSpec& spec) {
  spec_ = spec;
  plan_ = plan_run(engine_, spec_);
  planned_ = true;
  if (plan_.finding) engine_.core().halt(plan_.finding.text, plan_.finding.code);
  // A converted file with nothing left over is simply converted.
  for (std::size_t i = 0; i < plan_.order.size(); ++i)
    if (plan_.step(i) == Step::finish_removal && !has_leftovers(engine_.core().dos(), plan_.order[i]))
      plan_.state.files[i].step = Step::converted;
}

bool SafeRun::nothing_to_do() const {
  for (const FileState& f : plan_.state.files)
    if (f.step != Step::converted && f.step != Step::skip) return false;
  return !plan_.state.refused();
}

void SafeRun::finish_rename(std::size_t i) {
  auto& dos = engine_.core().dos();
  changing();
  if (int code = converters::finish_rename(dos, plan_.order[i]); code != 0)
    engine_.core().halt(dos.qualify(data_name(plan_.order[i])), code);
}

void SafeRun::finish_removal(std::size_t i) {
  auto& dos = engine_.core().dos();
  if (!has_leftovers(dos, plan_.order[i])) return;
  changing();
  if (int code = converters::finish_removal(dos, plan_.order[i]); code != 0)
    engine_.core().halt(dos.qualify(data_name(plan_.order[i])), code);
}

std::string SafeRun::state_line() {
  if (rolled_back() && !changed_) {
    std::string logs;
    for (std::size_t i = 0; i < plan_.rolled_back.size(); ++i)
      logs += (i == 0 ? "" : i + 1 == plan_.rolled_back.size() ? " and " : ", ") +
              files::names::last_component(plan_.rolled_back[i]);
    return "State: Nothing was converted; the unfinished transaction that " + logs +
           " recorded was rolled back first, so the files it changed have their bytes back.";
  }
  if (!planned_ || !changed_) return "State: Nothing was changed.";
  RunState now = work_out_state(engine_.core().dos(), plan_.order, spec_.options.skip_missing, spec_.fixed.size());
  return converters::state_line(now, plan_.order, program_, true);
}

std::string SafeRun::end_notes() const {
  if (!planned_) return {};
  std::string lines;
  for (const std::string& note : plan_.notes) lines += program_ + ": " + note + "\n";
  for (std::size_t i = 0; i < plan_.order.size(); ++i)
    if (plan_.step(i) == Step::skip)
      lines += program_ + ": " + data_name(plan_.order[i]) + " is listed but missing: it stays listed and was not created.\n";
  return lines;
}

}  // namespace kt::converters
