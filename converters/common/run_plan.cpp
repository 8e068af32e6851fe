#include "converters/common/run_plan.h"

namespace kt::converters {

std::optional<std::size_t> RunPlan::item_of_entry(std::size_t n) const {
  const std::size_t first = order.size() - [&] {
    std::size_t kept = 0;
    for (const ListedFile& e : listed) kept += e.repeats ? 0 : 1;
    return kept;
  }();
  std::size_t k = 0;
  for (std::size_t i = 0; i < listed.size() && i <= n; ++i) {
    if (listed[i].repeats) {
      if (i == n) return std::nullopt;
      continue;
    }
    if (i == n) return first + k;
    ++k;
  }
  return std::nullopt;
}

RunState state_now(platform::DosFiles& dos, const OrderOfWork& order, const RunSpec& spec,
                   const std::optional<RunRecord>& record, std::vector<std::string>& notes, std::size_t skip_from) {
  RunState looked = work_out_state(dos, order, spec.options.skip_missing, skip_from);
  if (!record || looked.unreadable()) return looked;
  // The files before those a data profile lists are the record's first files.
  RunRecord part = *record;
  if (order.size() < part.files.size() && order.size() == spec.fixed.size() && spec.listed && record->program == spec.owner.program)
    part.files.resize(order.size());
  return state_from_record(dos, part, spec.owner, order, looked, spec.options.skip_missing, notes);
}

RunPlan plan_run(files::Engine& engine, const RunSpec& spec) {
  auto& dos = engine.core().dos();
  RunPlan plan;
  plan.order = spec.fixed;
  Prechecks checks(engine);
  // The record of a stopped run: one that does not read refuses the run.
  const RecordFound found = read_run_record(spec.directory);
  if (found.present && !found.record) {
    plan.state.refusal_code = 47;
    plan.state.refusal_names = dos.qualify(run_record_name);
    plan.state.refusal_reason = found.problem + "; it is the record a run of uplift67 or uplift60 keeps while it "
                                "converts. Move it out of this directory only if no run of either was stopped here";
    plan.finding = {plan.state.refusal_code, plan.state.refusal_names};
    plan.record_refused = true;
    return plan;
  }
  plan.record = found.record;
  // A stopped run of the other program, or answered otherwise: nothing of
  // its files is read as this run's.
  if (plan.record) {
    if (RunState other = another_run(*plan.record, spec.owner); other.refused()) {
      plan.state = other;
      plan.finding = {other.refusal_code, other.refusal_names};
      plan.record_refused = true;
      return plan;
    }
  }
  std::vector<std::string> record_notes;
  if (spec.listed) {
    const ListedFiles& l = *spec.listed;
    // Where the list's records are now.
    std::string from = l.name;
    const files::FileDecl* layout = l.old_list;
    bool read = true;
    if (l.item) {
      const WorkItem& item = spec.fixed[*l.item];
      std::vector<std::string> ignored;
      RunState fixed = state_now(dos, spec.fixed, spec, plan.record, ignored);
      if (fixed.refused() && plan.record) {
        plan.state = fixed;
        plan.record_refused = true;
        plan.finding = {fixed.refusal_code, fixed.refusal_names};
        return plan;
      }
      // Where the list is cannot be known: the run halts on that file.
      if (fixed.unreadable()) {
        plan.state = fixed;
        plan.finding = {fixed.unreadable_code, fixed.unreadable_path};
        return plan;
      }
      switch (fixed.refused() ? Step::missing : fixed.files[*l.item].step) {
        case Step::convert: from = data_name(item); break;
        case Step::finish_rename:
        case Step::convert_again: from = item.temporary; break;
        case Step::finish_removal:
        case Step::converted: from = data_name(item), layout = l.new_list; break;
        case Step::missing:
        case Step::skip: read = false; break;
      }
    }
    if (read) {
      plan.listed = read_listed_files(engine, *layout, from, l.drops_repeats && layout == l.old_list, plan.finding);
      if (plan.finding) return plan;
      if ((plan.finding = checks.listed_names(plan.listed, spec.options))) return plan;
      for (const ListedFile& e : plan.listed)
        if (!e.repeats) plan.order.push_back({e.data_file, l.temporary, l.old_decl, l.new_decl});
    }
  }
  plan.state = state_now(dos, plan.order, spec, plan.record, record_notes, spec.fixed.size());
  plan.record_refused = plan.record && plan.state.refused();
  plan.finding = checks.files(plan.order, plan.state, spec.options);
  plan.notes = checks.notes();
  plan.notes.insert(plan.notes.end(), record_notes.begin(), record_notes.end());
  return plan;
}

}  // namespace kt::converters
