// Everything a conversion will need, checked before it changes anything:
// each check finds what would make the run halt later, with the code that
// halt would give, but naming the file the user knows. The checks open
// files read-only (the engine's look) and repair nothing.
//
// A program runs them after the operator chooses to convert, on its order of
// work and the state worked out for it (run_state.h); `ktfile check` runs the
// same on an installation it only looks at.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "converters/common/run_state.h"
#include "files/engine.h"

namespace kt::converters {

// The first thing that would make the run halt: its code and halt text.
struct Finding {
  int code = 0;
  std::string text;
  // What the check found, for the line under the halt (empty: the halt's
  // own code and text say it).
  std::string cause;
  Finding() = default;
  Finding(int c, std::string t, std::string why = {}) : code(c), text(std::move(t)), cause(std::move(why)) {}
  explicit operator bool() const { return code != 0; }
};

// One entry of a data profile (the list of census files), in record order.
struct ListedFile {
  std::string data_file;  // the name as listed, trailing blanks dropped
  std::string desc;
  // The earlier entry this one repeats in a key that allows no duplicates:
  // converting the list drops it, so it is no file of the order of work.
  std::optional<std::size_t> repeats;
  bool same_file = false;  // ... and it repeats that entry's file name, not only its description
};

// The live entries of the data profile `name` under `decl` (fields DATA_FILE
// and DESC), read through the engine's look. `drops_repeats`: whether the
// run converts the list into a file whose unique keys drop repeated entries.
// A file that cannot be read gives the finding and no entries.
// With `seen`, the file's header and length as the open found them.
std::vector<ListedFile> read_listed_files(files::Engine& engine, const files::FileDecl& decl,
                                          const std::string& name, bool drops_repeats, Finding& finding,
                                          std::optional<HeaderSeen>* seen = nullptr);

struct CheckOptions {
  // The base names (without extension) the programs use themselves, which no
  // listed file may take.
  std::vector<std::string> reserved;
  bool skip_missing = false;
  // The programs roll back an unfinished transaction before their checks
  // read the files it changed; a tool that only looks leaves it and says so.
  bool roll_back = false;
  // Names the run reads beside its order of work (a data profile it only
  // reads, with its key files), checked like the names of the order.
  std::vector<std::string> also_read;
};

class Prechecks {
 public:
  explicit Prechecks(files::Engine& engine) : engine_(engine) {}

  // The names of the listed files: bare DOS names, none reserved, no two for
  // one file, no two descriptions alike (a different file the new list would
  // drop). 45, 66 or 40.
  Finding listed_names(const std::vector<ListedFile>& listed, const CheckOptions& options);
  // Each file of the order, as its state says the run will treat it; then the
  // directory and the free space. The notes (things the run will do that the
  // user should know) are collected on the way.
  Finding files(const OrderOfWork& order, const RunState& state, const CheckOptions& options);

  // The transaction logs beside the data files `names` (own and temporary
  // names of the order of work), before anything else reads those files: an
  // unfinished transaction is rolled back (with `roll_back`; else noted), a
  // log held by another program is left for the open that waits for it, and
  // a log that cannot be used is remembered: a run that would create,
  // rename or remove its data file halts with 59 naming it (files()).
  Finding transactions(const std::vector<std::string>& names, const CheckOptions& options);
  // The data profile a run reads its list from without converting it: as
  // long as its header says, no entry past the count.
  Finding list_file(const std::string& name, const HeaderSeen& seen, const files::FileDecl& decl);

  // Lines for the end of the run: a record beyond a file's count, and so on.
  const std::vector<std::string>& notes() const { return notes_; }
  // The per-file logs whose transactions transactions() rolled back.
  const std::vector<std::string>& rolled_back() const { return rolled_back_; }

 private:
  Finding file(const WorkItem& item, const FileState& state);
  Finding look(const std::string& name, const files::FileDecl& decl);
  Finding companions_present(const WorkItem& item);
  // A data file as long as its header says, from what the state's look read.
  Finding length(const std::string& name, const std::optional<HeaderSeen>& seen, const files::FileDecl& decl);
  // The slots past the count of a file that holds `beyond` more: 36 when
  // the count lost a record (two or more, or one that a key file lists).
  Finding uncounted(const std::string& name, const files::DataHeader& hdr, std::uint64_t beyond,
                    const files::FileDecl& decl);
  // Sets `listed`: whether a key file of `decl` under `name` lists one of the records from
  // `first` to `last`.
  Finding listed_by_a_key(const std::string& name, const files::FileDecl& decl, std::uint32_t first,
                          std::uint32_t last, bool& listed);
  // A file the checks could not open or read: its DOS error, naming it.
  Finding unreadable(const std::string& name);
  // Every live record's memo read as NEXT will read it: 60 naming the memo file.
  Finding memos(const std::string& source, const std::string& memo, const std::optional<HeaderSeen>& seen,
                const files::FileDecl& decl);
  Finding memos_of(const WorkItem& item, const FileState& state);
  Finding stray_log(const WorkItem& item, const FileState& state);
  // The names CREATE makes under the own name that the move aside does not
  // free: none may be there (a dangling link included).
  Finding new_names_free(const WorkItem& item);
  Finding replaceable(const std::string& name, const files::FileDecl& decl, const std::string& owner);
  Finding directory(const OrderOfWork& order);
  Finding space(const OrderOfWork& order, const RunState& state);

  files::Engine& engine_;
  std::vector<std::string> notes_;
  struct StrayLog {
    std::string data;  // the data file it lies beside, as named
    std::string log;   // its path
    std::string cause;
  };
  std::vector<StrayLog> stray_logs_;
  std::vector<std::string> rolled_back_;
};

}  // namespace kt::converters
