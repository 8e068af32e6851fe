// A program's plan for one run, made after the operator chooses to convert
// and before any file changes: the order of work (the program's fixed files,
// then every census file its data profile lists), the state of each file on
// disk, and the checks. A program gives the shape of its order of work; the
// plan tells it what to do with each file, or the halt to make first.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "converters/common/prechecks.h"
#include "converters/common/run_record.h"
#include "converters/common/run_state.h"
#include "files/engine.h"

namespace kt::converters {

// Where the list of census files comes from, and how each listed file is converted.
struct ListedFiles {
  // The item of the fixed order that is the data profile, when the run
  // converts it (its list is then read from wherever the state says its
  // records are); otherwise the list is read from `name` under `old_list`.
  std::optional<std::size_t> item;
  std::string name;                          // the data profile when it is no item
  const files::FileDecl* old_list = nullptr;  // its layout before the run
  const files::FileDecl* new_list = nullptr;  // ... and after (when it is an item)
  bool drops_repeats = false;                 // the run's new list keeps one of each key value
  // Each listed census file.
  std::string temporary;
  const files::FileDecl* old_decl = nullptr;
  const files::FileDecl* new_decl = nullptr;
};

struct RunSpec {
  OrderOfWork fixed;                  // the program's own files, in their order
  std::optional<ListedFiles> listed;  // and the files a data profile lists
  CheckOptions options;
  RunOwner owner;                     // the program (and answer) the run is for
  // Where the run record is looked for: the installation's directory.
  std::string directory = ".";
};

struct RunPlan {
  OrderOfWork order;
  std::vector<ListedFile> listed;  // the data profile's entries, repeats included
  RunState state;
  Finding finding;                 // the first check that failed: halt with it
  std::vector<std::string> notes;  // for the end of the run
  std::vector<std::string> rolled_back;  // the logs of the transactions rolled back before the checks
  // The run record of a stopped run found in the installation, which the
  // state was worked out from.
  std::optional<RunRecord> record;
  // The refusal is the record's: the files do not fit it, or it does not read.
  bool record_refused = false;

  // The step for file i of the order. A file beyond the order (a list that
  // reads otherwise than when the run was planned) is an internal error,
  // never a guess at what to do with it.
  Step step(std::size_t i) const { return state.files.at(i).step; }
  // The order's index of the listed entry n, or nothing for an entry the new
  // list drops.
  std::optional<std::size_t> item_of_entry(std::size_t n) const;
};

RunPlan plan_run(files::Engine& engine, const RunSpec& spec);

// The state of the order of work on disk now: from the files alone, or, with
// the run record of a stopped run, from the record checked against the files.
// Notes for the end of the run go to `notes`.
RunState state_now(platform::DosFiles& dos, const OrderOfWork& order, const RunSpec& spec,
                   const std::optional<RunRecord>& record, std::vector<std::string>& notes,
                   std::size_t skip_from = 0);

}  // namespace kt::converters
