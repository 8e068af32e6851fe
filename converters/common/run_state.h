// The state of a program's order of work, worked out from the files on disk:
// which files a stopped run converted, which one it left under its temporary
// name, and what a rerun must do with each, so that it finishes the job
// without guessing.
//
// A program converts its files one after another in a fixed order. Each file
// is moved aside under a temporary name (data file first, then its key files
// and memo file, one rename each), created again under its own name in the
// new layout, filled, and then the temporary files are deleted (data file
// first). So at any moment the files before the one in progress are in the
// new layout, the files after it in the old, and the file in progress is in
// one of three states that the files under its own and its temporary name
// tell apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/data_format.h"
#include "files/declaration.h"
#include "platform/dos_files.h"

namespace kt::converters {

// One file of a program's order of work.
struct WorkItem {
  std::string name;       // the file's own name as listed ("PROFILE.DAT", "KINGS"); ".DAT" by default
  std::string temporary;  // the name it waits under while it is converted ("OLDPRO.DAT")
  const files::FileDecl* old_decl = nullptr;  // the layout it is converted from
  const files::FileDecl* new_decl = nullptr;  // the layout it is converted to
};
using OrderOfWork = std::vector<WorkItem>;

// What a data file on disk is.
enum class Layout {
  absent,
  old_layout,
  new_layout,
  other,       // shorter than a header, or of neither layout
  unreadable,  // there, but the open or the read of its header failed
};
// The header of a data file and the file's length, as the look that worked
// out its layout read them: what the checks before a run go on from.
struct HeaderSeen {
  files::DataHeader header;
  std::uint64_t size = 0;
};

// What a look at one data file found: its layout; for an unreadable file the
// DOS error of the failed request (0 for a header read cut short); for a file
// with a whole header, that header and its length.
struct Look {
  Layout layout = Layout::absent;
  int dos_error = 0;
  std::optional<HeaderSeen> seen;
};
Look look_at(platform::DosFiles& dos, const std::string& data_name, const WorkItem& item);

// What the run does with one file.
enum class Step {
  convert,         // in the old layout under its own name: the whole conversion
  finish_rename,   // its data file is under the temporary name: move the companions left, convert from there
  convert_again,   // a new file was begun: create it again and convert from the temporary file
  finish_removal,  // converted: delete the temporary companions and rebuild run files left
  converted,       // nothing to do
  skip,            // gone, and the run was told to skip such files
  missing,         // gone: the checks refuse the run
};

struct FileState {
  Layout own = Layout::absent;        // the data file under its own name
  Layout temporary = Layout::absent;  // the data file under its temporary name
  Step step = Step::convert;
  // Their headers and lengths, where they were read whole.
  std::optional<HeaderSeen> own_seen, temporary_seen;
};

struct RunState {
  std::vector<FileState> files;  // one for each item of the order
  std::optional<std::size_t> in_progress;
  // When the files fit no state: the halt code, the files named, and why.
  int refusal_code = 0;
  std::string refusal_names;
  std::string refusal_reason;
  // The reason says what was found and what to do: it is the halt's Cause.
  bool refusal_explains = false;
  // A file that is there but could not be read: its code and path. What it
  // holds is unknown, so nothing can be planned until it reads.
  int unreadable_code = 0;
  std::string unreadable_path;

  bool refused() const { return refusal_code != 0; }
  bool unreadable() const { return unreadable_code != 0; }
  // Every file converted (or skipped): a rerun has nothing left but leftovers.
  bool all_converted() const;
  // Whether a file of the order is past the old layout.
  bool begun() const { return in_progress.has_value(); }
};

// Works out the state of every file of the order. With `skip_missing`, a file
// from `skip_from` on that is gone under both of its names is skipped;
// otherwise it is `missing`.
RunState work_out_state(platform::DosFiles& dos, const OrderOfWork& order, bool skip_missing,
                        std::size_t skip_from = 0);

// A digest of the first live record of a data file whose header the look
// read (0 when it holds none): with the header, what tells two files apart.
std::uint64_t first_record_digest(platform::DosFiles& dos, const std::string& name, const HeaderSeen& seen);

// The data file name of an item (its name with ".DAT" by default).
std::string data_name(const WorkItem& item);

// The steps that finish what a stopped run left, for the file in progress.
// finish_rename: moves each companion still under the file's own name to the
// temporary name (one rename each). finish_removal: deletes the companions
// left under the temporary name and the rebuild's run file. Both return 0 or
// the DOS error of the first failure.
int finish_rename(platform::DosFiles& dos, const WorkItem& item);
int finish_removal(platform::DosFiles& dos, const WorkItem& item);
// begin_again: deletes the key and memo files of the new file begun, the last
// first, before its data file is made again. Made again, the data file is
// deleted and created anew; a cut between the two must not leave these beside
// no data file, where they would be taken for companions a stopped move aside
// left, and moved over the old ones.
int begin_again(platform::DosFiles& dos, const WorkItem& item);
// Whether finish_removal has anything to delete.
bool has_leftovers(platform::DosFiles& dos, const WorkItem& item);

// The "State:" line that follows a halt or a stop: nothing changed, or which
// files are converted, which waits under which temporary name, and what to do.
std::string state_line(const RunState& state, const OrderOfWork& order, std::string_view program, bool changed);

}  // namespace kt::converters
