// What a program keeps of one run to make it safe: the plan made before the
// first file is touched (halting with the first check that fails), whether
// the run has changed anything yet, and the lines for the user when it ends:
// the "State:" line after a halt or a stop, what the run did after a normal end.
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
  bool changed() const { return changed_; }

  // The State line of the installation as it is on disk now.
  std::string state_line();
  // After the program's end: the State line on `err` after a halt or a stop
  // (exit code not 0); after a normal end of a planned run, what it did on `out`.
  void report(int exit_code, std::ostream& out, std::ostream& err);

 private:
  files::Engine& engine_;
  std::string program_;
  RunSpec spec_;
  RunPlan plan_;
  bool planned_ = false;
  bool changed_ = false;
};

}  // namespace kt::converters
