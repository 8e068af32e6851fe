/*
 * Collects what happened to each file during a run and turns it into the closing text. begin()
 * puts a name in hand, and done(), converted_already() or skipped() takes it out again, so a name
 * still in hand when lines() runs is the file the run broke off in. outcome_of() sorts the
 * program's exit into the outcome that lines() words its ending by.
 */
#include "converters/common/run_report.h"

#include <cstdio>

#include "converters/common/run_progress.h"
#include "platform/terminal_text.h"
#include "runtime/core/error_table.h"

namespace kt::converters {
namespace {

std::string plural(std::uint64_t n, const char* one, const char* many) {
  return grouped(n) + " " + (n == 1 ? one : many);
}

// Names and descriptions come from the product's files, in code page 437.
std::string text(const std::string& cp437) { return platform::utf8_from_cp437(cp437); }

std::string file_line(const ConvertedFile& f, const std::string& program) {
  std::string line = "Converted " + text(f.name);
  if (!f.desc.empty()) line += " (" + text(f.desc) + ")";
  line += ": " + plural(f.records, "record", "records");
  if (f.key_files > 0) line += ", " + plural(static_cast<std::uint64_t>(f.key_files), "key file", "key files") + " rebuilt";
  if (f.left_out > 0) line += "; " + plural(f.left_out, "record", "records") + " left out: " + f.left_out_why;
  if (!f.duplicates_report.empty())
    line += "; values that a unique key holds twice are listed in " + f.duplicates_report;
  // old_data_gone counts only when not_removed is set; it decides whether the old files are
  // described as remnants or as still holding the file as it was.
  if (!f.not_removed.empty() && f.old_data_gone)
    line += "; its old files could not all be removed (" + f.not_removed +
            "): its old data file is gone, and the key and memo files left of it are deleted when " + program +
            " runs again";
  else if (!f.not_removed.empty())
    line += "; its old files could not be removed (" + f.not_removed +
            "): they hold the file as it was before, and are deleted when " + program + " runs again";
  return line + ".\n";
}

}  // namespace

void RunReport::start() { started_ = std::chrono::steady_clock::now(); }

void RunReport::converted_already() {
  // The name must be stored before in_hand_ is cleared, and it is the one the last begin() gave.
  converted_already_.push_back(in_hand_);
  in_hand_.clear();
}

void RunReport::done(ConvertedFile f) {
  files_.push_back(std::move(f));
  in_hand_.clear();
}

Outcome RunReport::outcome_of(const ProgramExit& end, bool started) {
  // Exit code 0 is tested first, so it wins over a terminated reason.
  if (end.exit_code == 0) return started ? Outcome::converted : Outcome::left;
  if (end.exit_code == err::user_aborted || end.reason == EndReason::terminated) return Outcome::stopped;
  return Outcome::halted;
}

std::string RunReport::lines(Outcome outcome, bool finishing) const {
  if (outcome == Outcome::left) return "Left without converting anything.\n";
  std::string out;
  for (const auto& name : converted_already_) out += "Left " + text(name) + " as it is: it was converted before.\n";
  for (const auto& f : files_) out += file_line(f, program_);
  if (outcome == Outcome::converted) {
    double seconds = started_ ? std::chrono::duration<double>(std::chrono::steady_clock::now() - *started_).count() : 0;
    char took[64];
    std::snprintf(took, sizeof took, "%.1f seconds", seconds);
    std::uint64_t records = 0;
    // Only files with rebuilt key files count in the totals: with 100 records and 2 key files in
    // one, 30 records and none in another, the line says 1 census file with 100 records, though
    // both have their own line above.
    for (const auto& f : files_)
      if (f.key_files > 0) records += f.records;
    std::size_t census = 0;
    for (const auto& f : files_) census += f.key_files > 0 ? 1 : 0;
    out += "Done: " + plural(census, "census file", "census files") + " with " + plural(records, "record", "records") +
           " converted, in " + took + (finishing ? ", finishing the run that was stopped before" : "") + ".\n";
    return out;
  }
  const std::string how = outcome == Outcome::stopped ? "Stopped at your request" : "Stopped by an error";
  if (in_hand_.empty()) {
    out += how + (files_.empty() ? ": nothing was converted.\n" : ".\n");
  } else {
    out += how + " while converting " + text(in_hand_) + ": it is not converted.\n";
  }
  // The counts are unsigned, so the comparison also keeps the subtraction from wrapping; 5 set and
  // 2 started gives 3 not reached.
  if (census_count_ > census_started_)
    out += "Not reached: " + plural(census_count_ - census_started_, "census file", "census files") + ".\n";
  return out;
}

}  // namespace kt::converters
