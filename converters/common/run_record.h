// The run record: a small text file a conversion keeps in the installation
// from the moment its checks have passed (before its first change) until its
// last file is done, so that a rerun knows which program ran, with which
// answer, over which files in which order, and what each temporary file
// holds. A rerun finishes from it, checked against the files' contents, or
// refuses before it changes anything.
//
// Both programs use the one name ".uplift-run", which no DOS file can have (a
// DOS name cannot begin with a dot), so no entry of DATAPRO.DAT can name it;
// and a run of one program refuses while the other's record is there.
//
// The format is text, one item a line, fields separated by one blank:
//
//   uplift-run 1                    what the file is, and the format's version
//   program uplift67                the program that wrote it
//   answer YES                      UPLIFT60's answer (YES or NO); "-" for UPLIFT67
//   file NAME TEMPORARY PROGRESS IDENTITY
//                                   one line per file of the order of work, in order
//
// NAME and TEMPORARY are data file names (".DAT" included), each byte from
// 0x21 to 0x7E other than '%' as it is, every other byte as %XX. PROGRESS is
// "todo" (not begun), "begun" (being moved aside or converted), "done"
// (converted) or "skipped" (gone, left out with --skip-missing). IDENTITY is
// "-", or for a begun file the old data file as it was moved aside, and for a
// done file the old data file its removal left behind: its header's record
// count, deleted count, record length and change date and time, the file's
// length, and a digest of its first live record (FNV-1a of its bytes), as
// decimal numbers joined by '/'.
//
// The record is rewritten whole: written to ".uplift-run.new", synced,
// renamed over ".uplift-run", and the directory synced; so a stop at any
// moment leaves the old record or the new one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "converters/common/run_state.h"
#include "platform/file_record.h"

namespace kt::converters {

inline constexpr const char* run_record_name = ".uplift-run";
inline constexpr const char* run_record_draft = ".uplift-run.new";

// What identifies the content of an old data file.
struct FileIdentity {
  std::uint32_t records = 0;
  std::uint32_t deleted = 0;
  std::uint16_t record_length = 0;
  std::uint32_t change_date = 0;
  std::uint32_t change_time = 0;
  std::uint64_t length = 0;
  std::uint64_t first = 0;  // digest of its first live record
  bool operator==(const FileIdentity&) const = default;
  // The identity of the data file `name`, whose header and length the look read.
  static FileIdentity of(platform::DosFiles& dos, const std::string& name, const HeaderSeen& seen);
  // "319 records, 41,000 bytes", for the messages.
  std::string describe() const;
};
std::optional<FileIdentity> identity_of(platform::DosFiles& dos, const std::string& name,
                                        const std::optional<HeaderSeen>& seen);

enum class Progress { todo, begun, done, skipped };

struct RecordedFile {
  std::string name;       // "KINGS.DAT"
  std::string temporary;  // "OLDDATA.DAT"
  Progress progress = Progress::todo;
  std::optional<FileIdentity> identity;
};

struct RunRecord {
  std::string program;  // "uplift67", "uplift60"
  std::string answer;   // "YES", "NO", or "-"
  std::vector<RecordedFile> files;

  std::string format() const;
  // Nothing for a text that is not a run record of this format.
  static std::optional<RunRecord> parse(const std::string& text);
  // The file in progress: the begun one.
  std::optional<std::size_t> begun() const;
};

// The run record of the installation in `directory`, as found there.
struct RecordFound {
  bool present = false;
  std::optional<RunRecord> record;  // when it reads
  std::string problem;              // why it does not: not a regular file, unreadable, not of this format
};
RecordFound read_run_record(const std::string& directory);
// Writes the record (see above); 0 or the errno of the first failure. Its
// changes go to `recorder` too, as the file services' do.
int write_run_record(const std::string& directory, const RunRecord& record,
                     platform::FileRecorder* recorder = nullptr);
// Removes the record and a draft left by a stop, then syncs the directory;
// 0 or the errno of the first failure.
int remove_run_record(const std::string& directory, platform::FileRecorder* recorder = nullptr);

// The program and answer a run is for, beside its order of work.
struct RunOwner {
  std::string program;
  std::string answer = "-";
};

// A record for the order of work whose steps the state gives: what a run
// that starts from that state writes before its first change. `previous`:
// the record of the stopped run it finishes, whose identities it keeps.
RunRecord record_for(platform::DosFiles& dos, const RunOwner& owner, const OrderOfWork& order, const RunState& state,
                     const std::optional<RunRecord>& previous);

// A refusal (47, naming the file in progress) when the record is of a run
// of the other program, or of this one with the other answer.
RunState another_run(const RunRecord& record, const RunOwner& owner);

// The state of the order of work as the record of a stopped run and the
// files on disk (their layouts and headers, as `looked` found them) tell it
// together; every file that does not fit the record refuses the run (47,
// naming the files, with the reason what was found and what to do). Notes
// for the end of the run go to `notes`.
RunState state_from_record(platform::DosFiles& dos, const RunRecord& record, const RunOwner& owner,
                           const OrderOfWork& order, const RunState& looked, bool skip_missing,
                           std::vector<std::string>& notes);

}  // namespace kt::converters
