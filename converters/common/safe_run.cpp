/*
 * Carries one conversion run from its plan to its closing lines. plan comes first: it halts on a
 * finding, returns early when no file needs work, and otherwise writes the run record and turns
 * recording on. For each file begin_file marks it begun and end_file marks it done, both rewriting
 * the record, and end_run removes the record unless a rerun still needs it. The changed flag is
 * set before a finishing step touches the disk, and the State line is chosen by it. While
 * recording is off, the methods that keep the record do nothing.
 */
#include "converters/common/safe_run.h"

#include <cstring>
#include <vector>

#include "files/file_name.h"

namespace kt::converters {

void SafeRun::plan(const RunSpec& spec) {
  spec_ = spec;
  plan_ = plan_run(engine_, spec_);
  // Set before the halt below, because refusal_cause, rolled_back and end_notes give nothing while
  // it is false and a refused plan could not be explained.
  planned_ = true;
  // A refusal of the record's is no failed request.
  if (plan_.finding && plan_.record_refused) engine_.core().dos().set_last_error(0);
  if (plan_.finding) engine_.core().halt(plan_.finding.text, plan_.finding.code);
  auto& dos = engine_.core().dos();
  // A converted file with nothing left over is simply converted.
  for (std::size_t i = 0; i < plan_.order.size(); ++i)
    if (plan_.step(i) == Step::finish_removal && plan_.state.files[i].temporary == Layout::absent &&
        !has_leftovers(dos, plan_.order[i]))
      plan_.state.files[i].step = Step::converted;
  if (nothing_to_do()) {
    // The record of a run stopped after its last file: nothing is left of it.
    if (plan_.record) remove_run_record(spec_.directory, dos.recorder());
    return;
  }
  // The record is there, synced, before the first change.
  record_ = record_for(engine_.core().dos(), spec_.owner, plan_.order, plan_.state, plan_.record);
  // Must be on before the first write: write_record returns at once while it is false.
  recording_ = true;
  write_record();
}

void SafeRun::write_record() {
  if (!recording_) return;
  if (int e = write_run_record(spec_.directory, record_, engine_.core().dos().recorder()); e != 0) {
    auto& dos = engine_.core().dos();
    const std::string path = dos.qualify(run_record_name);
    dos.note_failure(e, path);
    engine_.core().halt(path, platform::dos_error_from_errno(e));
  }
}

// A file already marked begun, with an identity, keeps that identity, since its old data may have
// been moved by then. For any other file the identity is taken now, before the caller moves it.
void SafeRun::begin_file(std::size_t i) {
  if (!recording_ || i >= record_.files.size()) return;
  RecordedFile& f = record_.files[i];
  if (f.progress != Progress::begun || !f.identity) {
    // Its old data file as it is now, under the name it is moved from.
    const WorkItem& item = plan_.order[i];
    const Step step = plan_.step(i);
    // Only a plain convert still has the old data under its own name; the other steps look for it
    // under the temporary name.
    const std::string from = step == Step::convert ? data_name(item) : files::names::with_default_extension(item.temporary);
    f.identity = identity_of(engine_.core().dos(), from, look_at(engine_.core().dos(), from, item).seen);
  }
  f.progress = Progress::begun;
  write_record();
}

// Call it after the removal, as it looks at what is still under the temporary name. Old-layout
// data found there keeps its identity in the record, which makes end_run leave the record for a
// rerun. If files 0 and 1 share a temporary name and the removal for file 0 failed, the move of
// file 1 replaced that data, so ending file 1 clears the identity of file 0.
void SafeRun::end_file(std::size_t i) {
  if (!recording_ || i >= record_.files.size()) return;
  RecordedFile& f = record_.files[i];
  const WorkItem& item = plan_.order[i];
  Look left = look_at(engine_.core().dos(), files::names::with_default_extension(item.temporary), item);
  f.progress = Progress::done;
  // Its move aside replaced what earlier files left under the same name.
  for (std::size_t j = 0; j < i; ++j)
    if (files::names::with_default_extension(record_.files[j].temporary) ==
        files::names::with_default_extension(f.temporary))
      record_.files[j].identity.reset();
  f.identity = left.layout == Layout::old_layout
                   ? identity_of(engine_.core().dos(), files::names::with_default_extension(item.temporary), left.seen)
                   : std::nullopt;
  write_record();
}

void SafeRun::end_run() {
  if (!recording_) return;
  auto& dos = engine_.core().dos();
  for (std::size_t i = 0; i < record_.files.size(); ++i) {
    const RecordedFile& f = record_.files[i];
    if (f.progress == Progress::begun || f.identity || (f.progress == Progress::done && has_leftovers(dos, plan_.order[i])))
      return;  // a rerun finishes from the record
  }
  recording_ = false;
  // The files are done by now, so a failure here becomes a note for end_notes and does not halt.
  if (int e = remove_run_record(spec_.directory, dos.recorder()); e != 0)
    plan_.notes.push_back(std::string(run_record_name) + ", the record of this run, could not be removed (" +
                          std::strerror(e) + "); the next run removes it");
}

void SafeRun::drop_unused_record() {
  if (!recording_ || changed_ || plan_.record) return;
  recording_ = false;
  remove_run_record(spec_.directory);
}

// Empty once something was changed, because the reason describes the files as the plan found them.
// The caller then looks for another cause.
std::string SafeRun::refusal_cause() const {
  if (!planned_ || changed_ || !plan_.state.refused() || !(plan_.record_refused || plan_.state.refusal_explains))
    return {};
  return plan_.state.refusal_reason;
}

// A file at finish_removal still counts as work. With no files at all the answer is true unless
// the state is refused.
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

void SafeRun::begin_again(std::size_t i) {
  auto& dos = engine_.core().dos();
  changing();
  if (int code = converters::begin_again(dos, plan_.order[i]); code != 0)
    engine_.core().halt(dos.qualify(data_name(plan_.order[i])), code);
}

void SafeRun::finish_removal(std::size_t i) {
  auto& dos = engine_.core().dos();
  const WorkItem& item = plan_.order[i];
  const std::string temp_data = files::names::with_default_extension(item.temporary);
  // The old data file a failed removal left (the plan checked it is this
  // file's), then its key and memo files and the run files.
  const bool data_left = plan_.state.files[i].temporary == Layout::old_layout && dos.find_first(temp_data, 0);
  // Returns before changing is called, so a run that finds nothing to delete can still report that
  // nothing was changed.
  if (!data_left && !has_leftovers(dos, item)) return;
  changing();
  if (data_left && dos.remove(temp_data) != 0) engine_.core().halt(dos.qualify(temp_data), dos.last_error());
  if (int code = converters::finish_removal(dos, item); code != 0)
    engine_.core().halt(dos.qualify(data_name(item)), code);
  end_file(i);
}

// After a change the record and the files are read again from disk, because plan_ describes them
// as they were before the run.
std::string SafeRun::state_line() {
  if (rolled_back() && !changed_) {
    std::string logs;
    // Two logs read "A and B", three read "A, B and C".
    for (std::size_t i = 0; i < plan_.rolled_back.size(); ++i)
      logs += (i == 0 ? "" : i + 1 == plan_.rolled_back.size() ? " and " : ", ") +
              files::names::last_component(plan_.rolled_back[i]);
    return "State: Nothing was converted; the unfinished transaction that " + logs +
           " recorded was rolled back first, so the files it changed have their bytes back.";
  }
  if (!planned_ || !changed_) return "State: Nothing was changed.";
  const RecordFound found = read_run_record(spec_.directory);
  std::vector<std::string> notes;
  RunState now = state_now(engine_.core().dos(), plan_.order, spec_, found.record, notes, spec_.fixed.size());
  std::string line = converters::state_line(now, plan_.order, program_, true);
  // Every file converted, but the run record not yet removed: a rerun removes it.
  const std::string again = " Run " + program_ + " again to finish.";
  // The end-of-run advice searches the line for these words, so their wording must stay the same
  // in both places.
  if (found.present && line.find(again) == std::string::npos && !now.refused() && !now.unreadable()) line += again;
  return line;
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
