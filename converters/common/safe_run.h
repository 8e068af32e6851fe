// What a program keeps of one run to make it safe: the plan made before the
// first file is touched (halting with the first check that fails), whether
// the run has changed anything yet, and the lines for the user when it ends:
// the "State:" line after a halt or a stop, and what a normal end adds to the
// end-of-run lines.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "converters/common/run_plan.h"
#include "files/engine.h"

namespace kt::converters {

class SafeRun {
 public:
  // `program`: the command name the messages use ("uplift67").
  SafeRun(files::Engine& engine, std::string program) : engine_(engine), program_(std::move(program)) {}

  // Plans the run; a check that fails halts the program with its code and
  // text (the State line will say that nothing was changed).
  void plan(const RunSpec& spec);
  bool planned() const { return planned_; }
  // Every file is converted and nothing is left over: the run has nothing to do.
  bool nothing_to_do() const;
  const RunPlan& current() const { return plan_; }
  Step step(std::size_t i) const { return plan_.step(i); }
  // The run is about to change a file.
  void changing() { changed_ = true; }
  // The steps that finish what a stopped run left of file i (run_state.h);
  // a failure halts naming the file.
  void finish_rename(std::size_t i);
  void finish_removal(std::size_t i);
  void begin_again(std::size_t i);
  bool changed() const { return changed_; }
  // An unfinished transaction was rolled back before the checks: the
  // program's one change before the conversion.
  bool rolled_back() const { return planned_ && !plan_.rolled_back.empty(); }

  // The run record (run_record.h), kept as the run goes: file i is about to
  // be moved aside (its old data file is as it will be moved: call it after
  // the guard, before the move); file i is converted and its old files
  // removed, or as many of them as would go; the run is over, every file
  // done (the record goes, unless old files are left that a rerun deletes).
  // A record that cannot be written halts naming it, before the step.
  void begin_file(std::size_t i);
  void end_file(std::size_t i);
  void end_run();
  // A run that stops before its first change leaves no record of its own:
  // there is nothing to finish. The record of an earlier stopped run stays.
  void drop_unused_record();
  // When the plan refused the files as they are: what was found and what to
  // do, for the Cause line.
  std::string refusal_cause() const;

  // The State line of the installation as it is on disk now.
  std::string state_line();
  // Whether the run took up one that was stopped before.
  bool finishing() const { return planned_ && plan_.state.begun(); }
  // For the end of a planned run: a line for each of its notes and for each
  // listed file it found missing (with the option to go on without them).
  std::string end_notes() const;

 private:
  files::Engine& engine_;
  std::string program_;
  RunSpec spec_;
  RunPlan plan_;
  bool planned_ = false;
  bool changed_ = false;
  RunRecord record_;  // as written
  bool recording_ = false;
  void write_record();
};

}  // namespace kt::converters
