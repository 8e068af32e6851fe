// What a run did, told on standard output once the terminal is given back:
// each file converted with its record count (and the records left out, and
// why), the key files rebuilt and the time taken; or that nothing was
// converted; or, after a halt or a stop, what was converted and what was not.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/core/core.h"

namespace kt::converters {

enum class Outcome { converted, left, halted, stopped };

struct ConvertedFile {
  std::string name;
  std::string desc;
  std::uint64_t records = 0;
  std::uint64_t left_out = 0;
  std::string left_out_why;  // e.g. "it names the same census file as an earlier entry"
  int key_files = 0;
  std::string duplicates_report;  // the .BLD file listing duplicates of a unique key
  // When the old files could not be removed once the new ones were complete:
  // the failure (its file and why); the old files stay, whole.
  std::string not_removed;
  bool old_data_gone = false;  // ... after its data file was deleted
};

class RunReport {
 public:
  explicit RunReport(std::string program) : program_(std::move(program)) {}

  // The operator said convert: the run's time starts.
  void start();
  bool started() const { return started_.has_value(); }
  // A file's conversion begins (`in_hand` until it is done).
  void begin(std::string name) { in_hand_ = std::move(name); }
  void done(ConvertedFile f);
  // The file in hand was converted already (by the run stopped before): it
  // was left as it is.
  void converted_already();
  // The file in hand is skipped for another reason (a listed file missing),
  // which the caller tells itself.
  void skipped() { in_hand_.clear(); }
  void set_census_count(std::size_t n) { census_count_ = n; }
  void census_started() { ++census_started_; }

  static Outcome outcome_of(const ProgramExit& end, bool started);
  // The end-of-run lines, each ending in a newline. `finishing`: the run
  // took up one that was stopped before.
  std::string lines(Outcome outcome, bool finishing = false) const;

 private:
  std::string program_;
  std::optional<std::chrono::steady_clock::time_point> started_;
  std::vector<ConvertedFile> files_;
  std::vector<std::string> converted_already_;
  std::string in_hand_;
  std::size_t census_count_ = 0;
  std::size_t census_started_ = 0;
};

}  // namespace kt::converters
