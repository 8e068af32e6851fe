#include "converters/common/run_plan.h"

#include "converters/common/name_checks.h"

namespace kt::converters {

std::optional<std::size_t> RunPlan::item_of_entry(std::size_t n) const {
  // The kept entries stand at the end of the order, so what precedes them is the fixed files. With
  // 2 fixed files and entries A, B (a repeat), C, the order has 4 items, first is 2, and entry 2
  // (C) gives item 3.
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

namespace {

RunPlan plan_with(files::Engine& engine, const RunSpec& spec, Prechecks& checks) {
  auto& dos = engine.core().dos();
  RunPlan plan;
  plan.order = spec.fixed;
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
  // An unfinished transaction first: everything after reads the files as
  // its rollback leaves them.
  auto names_of = [](const OrderOfWork& items) {
    std::vector<std::string> names;
    for (const WorkItem& item : items) names.insert(names.end(), {item.name, item.temporary});
    return names;
  };
  std::vector<std::string> fixed_names = names_of(spec.fixed);
  if (spec.listed && !spec.listed->item) fixed_names.push_back(spec.listed->name);
  if ((plan.finding = checks.transactions(fixed_names, spec.options))) return plan;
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
      std::optional<HeaderSeen> seen;
      plan.listed = read_listed_files(engine, *layout, from, l.drops_repeats && layout == l.old_list, plan.finding,
                                      l.item ? nullptr : &seen);
      if (plan.finding) return plan;
      // A list the run only reads: an entry past its count would go unconverted.
      if (seen && (plan.finding = checks.list_file(from, *seen, *layout))) return plan;
      if ((plan.finding = checks.listed_names(plan.listed, spec.options))) return plan;
      for (const ListedFile& e : plan.listed)
        if (!e.repeats) plan.order.push_back({e.data_file, l.temporary, l.old_decl, l.new_decl});
      if ((plan.finding = checks.transactions(names_of({plan.order.begin() + static_cast<std::ptrdiff_t>(spec.fixed.size()),
                                                        plan.order.end()}),
                                              spec.options)))
        return plan;
    }
  }
  plan.state = state_now(dos, plan.order, spec, plan.record, plan.notes, spec.fixed.size());
  plan.record_refused = plan.record && plan.state.refused();
  // The data profile is read for its list whatever its state: where it is
  // no file of the order, or once it is converted, under its own name.
  CheckOptions options = spec.options;
  if (spec.listed) {
    const ListedFiles& l = *spec.listed;
    const auto read = l.item ? names_of_file(*l.new_list, data_name(spec.fixed[*l.item]))
                             : names_of_file(*l.old_list, l.name);
    options.also_read.insert(options.also_read.end(), read.begin(), read.end());
  }
  plan.finding = checks.files(plan.order, plan.state, options);
  return plan;
}

}  // namespace

RunPlan plan_run(files::Engine& engine, const RunSpec& spec) {
  Prechecks checks(engine);
  RunPlan plan = plan_with(engine, spec, checks);
  // The checks' notes first, then what the record of a stopped run told.
  std::vector<std::string> notes = checks.notes();
  notes.insert(notes.end(), plan.notes.begin(), plan.notes.end());
  plan.notes = std::move(notes);
  plan.rolled_back = checks.rolled_back();
  return plan;
}

}  // namespace kt::converters
