/*
 * Keeps a conversion's progress as text on disk and, on a rerun, weighs that text against the
 * files found there to give each file a step or to refuse the run. The writing and reading halves
 * mirror each other and must change together: the escaping keeps every field one word, and the
 * parser counts words. A state becomes a record, the record goes to disk by way of a draft, and a
 * later run reads it back and works out the state again. Files of the order may share one
 * temporary name, so much of the casework asks whose old data that name holds now.
 */
#include "converters/common/run_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "converters/common/run_progress.h"
#include "files/components.h"
#include "files/file_name.h"
#include "platform/dos_files_names.h"
#include "platform/file_record.h"
#include "platform/regular_file.h"

namespace kt::converters {

namespace {

// The one code for every refusal made here; the names and the reason tell the cases apart.
constexpr int code_invalid_record_declaration = 47;

// Makes a name a single word, since parse splits lines at white space: "MY FILE" becomes
// "MY%20FILE". The '%' is escaped too, so that in a record it always starts an escape. The loop
// takes unsigned bytes, so one from 0x80 up compares as a large value and prints as two hex
// digits.
std::string escape(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (c > 0x20 && c < 0x7F && c != '%') {
      out += static_cast<char>(c);
    } else {
      // Room for '%', two digits and the closing NUL.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// Undoes escape, and gives nothing for a broken escape, so that a damaged name refuses the whole
// record instead of naming some other file.
std::optional<std::string> unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must be there: in "A%41" the '%' is at 1 and 1 + 2 is below the size 4, while
    // "A%4" has size 3 and is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    unsigned v = 0;
    // The digits are tested first because sscanf alone would take a blank or a sign, as in "%+5",
    // for part of a number.
    if (!std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2])) ||
        std::sscanf(text.substr(i + 1, 2).c_str(), "%2x", &v) != 1)
      return std::nullopt;
    out += static_cast<char>(v);
    i += 2;
  }
  return out;
}

// These words are the file format: with one changed, records already on disk no longer read.
const char* progress_word(Progress p) {
  switch (p) {
    case Progress::todo: return "todo";
    case Progress::begun: return "begun";
    case Progress::done: return "done";
    case Progress::skipped: return "skipped";
  }
  // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
  // when a new Progress lacks its word.
  return "todo";
}

// Searches through progress_word, so the spelling stands in one place. A new Progress must be
// added to this list as well, or its records are written but do not read back.
std::optional<Progress> progress_of(const std::string& w) {
  for (Progress p : {Progress::todo, Progress::begun, Progress::done, Progress::skipped})
    if (w == progress_word(p)) return p;
  return std::nullopt;
}

// The order of the seven numbers is fixed by parse_identity, which fills the fields by position.
std::string identity_text(const std::optional<FileIdentity>& id) {
  if (!id) return "-";
  return std::to_string(id->records) + "/" + std::to_string(id->deleted) + "/" + std::to_string(id->record_length) +
         "/" + std::to_string(id->change_date) + "/" + std::to_string(id->change_time) + "/" +
         std::to_string(id->length) + "/" + std::to_string(id->first);
}

// Sets `id` only when it returns true. "-" is a valid text that means no identity, which is
// different from a text that does not parse.
bool parse_identity(const std::string& text, std::optional<FileIdentity>& id) {
  if (text == "-") {
    id.reset();
    return true;
  }
  unsigned long long v[7];
  // Catches anything after the seventh number: "1/2/3/4/5/6/7x" makes eight conversions and is
  // refused, as is a text with fewer than seven numbers.
  char tail = 0;
  if (std::sscanf(text.c_str(), "%llu/%llu/%llu/%llu/%llu/%llu/%llu%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                  &v[6], &tail) != 7)
    return false;
  id = FileIdentity{static_cast<std::uint32_t>(v[0]), static_cast<std::uint32_t>(v[1]),
                    static_cast<std::uint16_t>(v[2]), static_cast<std::uint32_t>(v[3]),
                    static_cast<std::uint32_t>(v[4]), static_cast<std::uint64_t>(v[5]),
                    static_cast<std::uint64_t>(v[6])};
  return true;
}

std::string joined(const std::string& dir, const char* name) {
  return dir.empty() || dir == "." ? std::string(name) : dir + "/" + name;
}

// A path as the file services name theirs in the record of changes.
std::string absolute(const std::string& path) {
  // With the error code a failure, such as a working directory that is gone, does not throw.
  std::error_code ec;
  // Works on the text alone and resolves no links. For "." the normal form ends in a slash, which
  // the loop below takes off; the root "/" keeps its own.
  std::string out = std::filesystem::absolute(path, ec).lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// Makes a rename or removal in the directory last through a power loss; syncing the file does not
// cover its name.
int sync_directory(const std::string& dir, platform::FileRecorder* recorder) {
  const std::string at = dir.empty() ? "." : dir;
  const int fd = ::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  // EINVAL is what a file system without directory syncing answers, so it does not fail the run.
  // The error is taken here, before close can overwrite errno.
  const int rc = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
  ::close(fd);
  if (rc == 0 && recorder != nullptr) recorder->flushed_directory(absolute(at));
  return rc;
}

}  // namespace

// The header fields and the length come from the look already taken; only the digest is worked out
// here, so `seen` must belong to `name` as it is now.
FileIdentity FileIdentity::of(platform::DosFiles& dos, const std::string& name, const HeaderSeen& seen) {
  const auto& h = seen.header;
  return {h.record_count, h.deleted_count, h.record_length, h.change_date, h.change_time, seen.size,
          first_record_digest(dos, name, seen)};
}

std::string FileIdentity::describe() const {
  // The smaller of the two is taken off so that a header with more deleted than records gives 0
  // instead of wrapping round to about four billion. With 319 records, 4 of them deleted, the text
  // says 315.
  const std::uint32_t live = records - std::min(deleted, records);
  return grouped(live) + (live == 1 ? " record" : " records") + " in " + grouped(length) + " bytes";
}

// A file that was not seen has no identity, so it never equals a recorded one.
std::optional<FileIdentity> identity_of(platform::DosFiles& dos, const std::string& name,
                                        const std::optional<HeaderSeen>& seen) {
  if (!seen) return std::nullopt;
  return FileIdentity::of(dos, name, *seen);
}

std::string RunRecord::format() const {
  // An empty answer would leave "answer" alone on its line, which parse refuses; it is written as
  // "-" and reads back as "-", the default of RunOwner.
  std::string out = "uplift-run 1\nprogram " + escape(program) + "\nanswer " + escape(answer.empty() ? "-" : answer) +
                    "\n";
  for (const RecordedFile& f : files)
    out += "file " + escape(f.name) + " " + escape(f.temporary) + " " + progress_word(f.progress) + " " +
           identity_text(f.identity) + "\n";
  return out;
}

// Strict on purpose of the rerun: one unknown line, wrong word count or bad field gives nothing
// for the whole text, since a half-understood record would yield wrong steps.
std::optional<RunRecord> RunRecord::parse(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  RunRecord r;
  int n = 0;
  bool have_program = false, have_answer = false;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    // The first line must be the heading with version 1, even where later blank lines are passed
    // over.
    if (n++ == 0) {
      if (w.size() != 2 || w[0] != "uplift-run" || w[1] != "1") return std::nullopt;
      continue;
    }
    if (w.empty()) continue;
    if (w[0] == "program" && w.size() == 2) {
      auto p = unescape(w[1]);
      if (!p) return std::nullopt;
      r.program = *p, have_program = true;
    } else if (w[0] == "answer" && w.size() == 2) {
      auto a = unescape(w[1]);
      if (!a) return std::nullopt;
      r.answer = *a, have_answer = true;
    } else if (w[0] == "file" && w.size() == 5) {
      RecordedFile f;
      auto name = unescape(w[1]), temp = unescape(w[2]);
      auto progress = progress_of(w[3]);
      if (!name || !temp || !progress || !parse_identity(w[4], f.identity)) return std::nullopt;
      f.name = *name, f.temporary = *temp, f.progress = *progress;
      r.files.push_back(std::move(f));
    } else {
      return std::nullopt;
    }
  }
  // A record with no file lines, or cut off between two of them, still passes here;
  // state_from_record finds it by comparing the number of files with the order of work.
  if (!have_program || !have_answer) return std::nullopt;
  return r;
}

std::optional<std::size_t> RunRecord::begun() const {
  for (std::size_t i = 0; i < files.size(); ++i)
    if (files[i].progress == Progress::begun) return i;
  return std::nullopt;
}

// Three outcomes: not present; present with a record; present with a problem. A caller must look
// at `present` as well as `record`, or it would take an unreadable record for no stopped run.
RecordFound read_run_record(const std::string& directory) {
  RecordFound found;
  const std::string path = joined(directory, run_record_name);
  struct stat st{};
  // lstat looks at the name itself, so a symbolic link is reported as not a regular file and is
  // not followed.
  if (::lstat(path.c_str(), &st) != 0) return found;
  found.present = true;
  if (!S_ISREG(st.st_mode)) {
    found.problem = std::string(run_record_name) + " is not a regular file";
    return found;
  }
  const platform::UniqueFd fd = platform::open_regular_for_reading(path);
  if (!fd) {
    found.problem = std::string(run_record_name) + " cannot be read: " + std::strerror(errno);
    return found;
  }
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      found.problem = std::string(run_record_name) + " cannot be read: " + std::strerror(errno);
      return found;
    }
    // Stops at the end or once more than 4 MiB (1 << 22 bytes) are held, which bounds the memory a
    // wrong file can take. The test comes before the append, so the text can pass the limit by at
    // most one buffer of 4096 bytes.
    if (got == 0 || text.size() > (1u << 22)) break;
    text.append(buf, static_cast<std::size_t>(got));
  }
  found.record = RunRecord::parse(text);
  if (!found.record) found.problem = std::string(run_record_name) + " is not a run record this program can read";
  return found;
}

// The old record stays whole under its own name until the rename, so every failure before that
// leaves it in force.
int write_run_record(const std::string& directory, const RunRecord& record, platform::FileRecorder* recorder) {
  const std::string draft = joined(directory, run_record_draft), path = joined(directory, run_record_name);
  // A draft left by a stop is ours: it is replaced, never followed.
  if (::unlink(draft.c_str()) == 0) {
    if (recorder != nullptr) recorder->removed(absolute(draft));
  } else if (errno != ENOENT) {
    return errno;
  }
  // O_EXCL insists on a new file: should something appear under the draft's name after the unlink,
  // the open fails with EEXIST and nothing is overwritten.
  const int fd = ::open(draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  struct stat st {};
  if (recorder != nullptr && ::fstat(fd, &st) == 0) recorder->created(st.st_ino, true, absolute(draft));
  const std::string text = record.format();
  std::size_t done = 0;
  // One write may take only part of the text, so the loop goes on from `done`, which is also the
  // file offset given to the recorder.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is kept first, because close and unlink may change it.
      const int e = errno;
      ::close(fd);
      ::unlink(draft.c_str());
      return e;
    }
    if (recorder != nullptr) recorder->wrote(st.st_ino, done, text.data() + done, static_cast<std::size_t>(n));
    done += static_cast<std::size_t>(n);
  }
  // The contents must be on disk before the rename: otherwise a power loss could leave the
  // record's real name on an empty or partial file.
  if (::fsync(fd) != 0) {
    const int e = errno;
    ::close(fd);
    ::unlink(draft.c_str());
    return e;
  }
  if (recorder != nullptr) recorder->flushed(st.st_ino);
  if (::close(fd) != 0) return errno;
  // On failure the draft stays behind; the next write or remove_run_record deletes it.
  if (::rename(draft.c_str(), path.c_str()) != 0) return errno;
  if (recorder != nullptr) recorder->renamed(absolute(draft), absolute(path));
  // An error from here comes when the new record is already in place under its name, though it may
  // not outlast a power loss.
  return sync_directory(directory, recorder);
}

int remove_run_record(const std::string& directory, platform::FileRecorder* recorder) {
  int first = 0;
  // The draft goes first, so a stop between the two leaves the record, which a rerun still finds.
  // Both are tried even when one fails, and a name already gone is no error, so the call can be
  // repeated.
  for (const char* name : {run_record_draft, run_record_name}) {
    const std::string path = joined(directory, name);
    if (::unlink(path.c_str()) == 0) {
      if (recorder != nullptr) recorder->removed(absolute(path));
    } else if (errno != ENOENT && first == 0) {
      first = errno;
    }
  }
  if (first != 0) return first;
  return sync_directory(directory, recorder);
}

// Turns each step back into the progress a later rerun must read. `state.files` needs an entry for
// every item of `order`.
RunRecord record_for(platform::DosFiles& dos, const RunOwner& owner, const OrderOfWork& order, const RunState& state,
                     const std::optional<RunRecord>& previous) {
  RunRecord r;
  r.program = owner.program;
  r.answer = owner.answer;
  for (std::size_t i = 0; i < order.size(); ++i) {
    RecordedFile f;
    f.name = data_name(order[i]);
    f.temporary = files::names::with_default_extension(order[i].temporary);
    const FileState& s = state.files[i];
    // Matched by position, so `previous` must list the same files in the same order, which
    // state_from_record checks before it gives any step.
    const RecordedFile* was = previous && i < previous->files.size() ? &previous->files[i] : nullptr;
    switch (s.step) {
      case Step::convert: f.progress = Progress::todo; break;
      case Step::skip:
      case Step::missing: f.progress = Progress::skipped; break;
      case Step::finish_rename:
      case Step::convert_again:
        f.progress = Progress::begun;
        // The identity taken at the time of the stopped run wins over a fresh one, so the check
        // still compares with the file that run moved aside. Only without it is the temporary file
        // measured now.
        f.identity = was && was->identity ? was->identity : identity_of(dos, f.temporary, s.temporary_seen);
        break;
      case Step::finish_removal:
        f.progress = Progress::done;
        // Only an old-layout temporary file is named for deletion. Without an identity, a later
        // rerun that finds a data file under that name refuses instead of deleting it.
        f.identity = s.temporary == Layout::old_layout ? identity_of(dos, f.temporary, s.temporary_seen) : std::nullopt;
        break;
      case Step::converted: f.progress = Progress::done; break;
    }
    r.files.push_back(std::move(f));
  }
  return r;
}

namespace {

using platform::detail::equal_ignoring_case;

// Names count as the same whatever their case and whether or not the default extension is written
// out, since the order of work may leave it off and the record does not.
bool same_name(const std::string& a, const std::string& b) {
  return equal_ignoring_case(files::names::with_default_extension(a), files::names::with_default_extension(b));
}

std::string display(const std::string& name) { return files::names::with_default_extension(name); }

std::string describe_run(const RunRecord& r) {
  std::string s = "a run of " + r.program;
  if (r.answer == "YES" || r.answer == "NO") s += " answered " + r.answer;
  return s;
}

// With the answer YES this gives "run uplift60 again, answering YES, to finish it"; the answer "-"
// is left out, as there is no question to answer.
std::string finish_it(const RunRecord& r) {
  std::string s = "run " + r.program + " again";
  if (r.answer == "YES" || r.answer == "NO") s += ", answering " + r.answer + ",";
  return s + " to finish it";
}

// Asks the disk anew, where a Layout only tells what the earlier look found.
bool exists(platform::DosFiles& dos, const std::string& name) { return dos.find_first(name, 0); }

}  // namespace

RunState another_run(const RunRecord& record, const RunOwner& owner) {
  RunState st;
  const auto begun = record.begun();
  // Set before the outcome is known and cleared again below when program and answer both match;
  // the reason, not the names, decides whether there is a refusal.
  st.refusal_names = begun ? record.files[*begun].name : std::string(run_record_name);
  if (record.program != owner.program)
    st.refusal_reason = describe_run(record) + " was stopped here and is not finished (" + run_record_name +
                        " says so): " + finish_it(record) + " before you run " + owner.program;
  else if (record.answer != owner.answer)
    st.refusal_reason = describe_run(record) + " was stopped here and is not finished, and this run was answered " +
                        owner.answer + ": " + finish_it(record);
  else
    st.refusal_names.clear();
  if (!st.refusal_reason.empty()) st.refusal_code = code_invalid_record_declaration;
  return st;
}

// The result is complete only when it is not refused: a refusal returns at once, leaving the files
// after the refused one with the steps they had in `looked`.
RunState state_from_record(platform::DosFiles& dos, const RunRecord& record, const RunOwner& owner,
                           const OrderOfWork& order, const RunState& looked, bool skip_missing,
                           std::vector<std::string>& notes) {
  RunState st = looked;
  // What the look concluded from the files alone gives way to the record; only its layouts and
  // headers are kept.
  st.in_progress.reset();
  st.refusal_code = 0;
  st.refusal_names.clear();
  st.refusal_reason.clear();
  auto refuse = [&](std::string names, std::string reason) {
    st.refusal_code = code_invalid_record_declaration;
    st.refusal_names = std::move(names);
    st.refusal_reason = std::move(reason);
    return st;
  };
  if (RunState other = another_run(record, owner); other.refused()) {
    st.refusal_code = other.refusal_code;
    st.refusal_names = other.refusal_names;
    st.refusal_reason = other.refusal_reason;
    return st;
  }
  const auto begun = record.begun();
  const std::string in_hand = begun ? record.files[*begun].name : std::string(run_record_name);
  // The sizes are compared first, and `fits` stops the loop, so record.files[i] stays in range.
  // The order counts too: the same files listed in another order are refused, because everything
  // below pairs them by index.
  bool fits = record.files.size() == order.size();
  for (std::size_t i = 0; fits && i < order.size(); ++i)
    fits = same_name(record.files[i].name, data_name(order[i])) && same_name(record.files[i].temporary, order[i].temporary);
  if (!fits)
    return refuse(in_hand, "the files to convert are not those of the run stopped before (" + std::string(run_record_name) +
                               " lists them): put back the list of census files that run had, then run " +
                               owner.program + " again");

  auto gone = [&](std::size_t i) { return st.files[i].own == Layout::absent && st.files[i].temporary == Layout::absent; };
  // Whether the temporary file of file i is the one the record says it moved aside.
  auto temporary_fits = [&](std::size_t i) {
    // With no recorded identity there is nothing to compare and the file passes; the done case,
    // which leads to a deletion, therefore asks for an identity itself.
    const auto& id = record.files[i].identity;
    return !id || identity_of(dos, display(order[i].temporary), st.files[i].temporary_seen) == id;
  };
  // Whether a later file shares the temporary name of file i and has been begun:
  // its move aside replaced what was there.
  auto taken_over = [&](std::size_t i) {
    for (std::size_t j = i + 1; j < order.size(); ++j)
      if ((record.files[j].progress == Progress::begun || record.files[j].progress == Progress::done) &&
          same_name(order[j].temporary, order[i].temporary))
        return true;
    return false;
  };
  for (std::size_t i = 0; i < order.size(); ++i) {
    FileState& f = st.files[i];
    const std::string own = data_name(order[i]), temp = display(order[i].temporary);
    const RecordedFile& r = record.files[i];
    switch (r.progress) {
      // Both are judged by what is on disk now, so a file left out by the stopped run is converted
      // if it has been put back since.
      case Progress::todo:
      case Progress::skipped:
        if (gone(i)) {
          f.step = skip_missing ? Step::skip : Step::missing;
        } else if (f.own == Layout::old_layout) {
          f.step = Step::convert;
        } else {
          return refuse(own, own + " is not in the layout it is converted from, but the run stopped before had not begun "
                             "it (" + run_record_name + " says so): put back the copy of " + own +
                             " you made before that run, then run " + owner.program + " again");
        }
        break;
      case Progress::done:
        // Tested before the new layout is required, since a restored copy is a valid start. A
        // temporary file beside it, not taken over by a later file, refuses, as converting would
        // move the copy aside over it.
        if (f.own == Layout::old_layout) {
          // Whole under its own name again (a copy put back): it is converted
          // again, like any file in the old layout.
          if (f.temporary != Layout::absent && !taken_over(i))
            return refuse(own + ", " + temp, own + " was converted by the run stopped before, but is in the old layout "
                                             "again, and " + temp + " is there beside it: move " + temp +
                                             " and its key and memo files out of this directory, then run " +
                                             owner.program + " again");
          f.step = Step::convert;
          notes.push_back(own + " was in the old layout again (put back since the run stopped before converted it): "
                                "it was converted again");
          break;
        }
        if (f.own != Layout::new_layout)
          return refuse(own, own + " was converted by the run stopped before, but is in neither layout now: put back "
                             "the copy of " + own + " you made before that run, then run " + owner.program + " again");
        f.step = Step::converted;
        if (f.temporary != Layout::absent && !taken_over(i)) {
          // Its old data file left by a removal that failed: deleted when it is
          // the one the record names.
          if (!r.identity || !temporary_fits(i))
            return refuse(temp, temp + " is not the old " + own + " the run stopped before left behind (it holds " +
                                    (f.temporary_seen ? FileIdentity::of(dos, temp, *f.temporary_seen).describe() : "no records") +
                                    "): move it and its key and memo files out of this directory, then run " +
                                    owner.program + " again");
          // Not converted again: only the old files remain to be removed.
          f.step = Step::finish_removal;
        } else if (f.temporary == Layout::absent && !taken_over(i) && has_leftovers(dos, order[i])) {
          f.step = Step::finish_removal;
        }
        break;
      case Progress::begun: {
        const bool temp_there = f.temporary != Layout::absent;
        // Stopped before its move aside, which would have replaced the old
        // file an earlier file's failed delete left under the same name.
        bool earlier_leftover = false;
        // Example: file 0 is done and its OLDDATA.DAT was left behind with its identity recorded;
        // file 1 was begun but stopped before its own move. OLDDATA.DAT then matches file 0's
        // identity, and without this test file 1 would be refused as not fitting.
        for (std::size_t j = 0; j < i && temp_there; ++j)
          if (record.files[j].progress == Progress::done && record.files[j].identity &&
              same_name(order[j].temporary, order[i].temporary) &&
              identity_of(dos, temp, f.temporary_seen) == record.files[j].identity)
            earlier_leftover = true;
        if (earlier_leftover && f.own == Layout::old_layout) {
          f.step = Step::convert;
          st.in_progress = i;
          break;
        }
        // Content is checked before layout, so a different file under the temporary name is
        // reported as such, with both descriptions for the operator to compare.
        if (temp_there && !temporary_fits(i))
          return refuse(temp, temp + " is not the old " + own + " the run stopped before moved aside (it holds " +
                                  (f.temporary_seen ? FileIdentity::of(dos, temp, *f.temporary_seen).describe() : "no records") +
                                  ", the run moved aside " + (r.identity ? r.identity->describe() : "another file") +
                                  "): put the old " + own + " back under the name " + temp +
                                  ", or move " + temp + " out of this directory and put back the copy of " + own +
                                  " you made before the run; then run " + owner.program + " again");
        if (temp_there && f.temporary != Layout::old_layout)
          return refuse(temp, temp + " is not in the layout " + own + " is converted from: put back the copy of " + own +
                                  " you made before the run, then run " + owner.program + " again");
        // With a fitting temporary file as well, there are two old copies and nothing here tells
        // which is wanted, so the choice is left to the operator.
        if (f.own == Layout::old_layout) {
          if (temp_there)
            return refuse(own + ", " + temp,
                          own + " is in the old layout under its own name, but the run stopped before had moved it "
                                "aside: " + temp + " holds the old " + own + " too (" +
                                FileIdentity::of(dos, temp, *f.temporary_seen).describe() + "), and one of the two is a copy "
                                "put back by hand. Keep the one you want converted: move the other (" + own + " or " +
                                temp + ", with its key and memo files) out of this directory, then run " +
                                owner.program + " again");
          f.step = Step::convert;  // stopped before its move aside
        } else if (temp_there) {
          // Nothing under its own name means that only the rename is left. Otherwise what stands
          // there may be partly written, and the conversion starts over from the temporary file,
          // which still holds the old data.
          f.step = f.own == Layout::absent ? Step::finish_rename : Step::convert_again;
        } else if (f.own == Layout::new_layout) {
          f.step = Step::finish_removal;  // its old data file is deleted first
        } else if (f.own == Layout::absent && skip_missing && !exists(dos, own)) {
          f.step = Step::skip;
        } else {
          return refuse(own + ", " + temp, own + " is not converted and " + temp +
                                               " is gone: put back the copy of " + own +
                                               " you made before the run, then run " + owner.program + " again");
        }
        // Set for each begun file that is not refused, including one whose step is skip.
        st.in_progress = i;
        break;
      }
    }
  }
  // A file to convert before the one in progress would be moved aside over
  // what waits under the temporary name they share.
  if (st.in_progress && st.files[*st.in_progress].temporary != Layout::absent) {
    // Example: file 0 was put back in the old layout while OLDDATA.DAT holds file 1's only old
    // data. Converting file 0 first would replace that, so the run refuses before any change.
    const std::size_t p = *st.in_progress;
    for (std::size_t i = 0; i < p; ++i)
      if (st.files[i].step == Step::convert && same_name(order[i].temporary, order[p].temporary)) {
        const std::string own = data_name(order[i]), temp = display(order[p].temporary);
        return refuse(own + ", " + temp,
                      own + " is in the old layout, but " + temp + " holds " + data_name(order[p]) +
                          ", whose conversion the run stopped before had begun, and " + own +
                          " would be moved aside over it: move " + own + " and its key and memo files out of this "
                          "directory, run " + owner.program + " again to finish, then put them back and run " +
                          owner.program + " once more");
      }
  }
  // With no file begun, the last one already converted stands as the one in progress: for the
  // steps converted, converted, convert, convert that is index 1. If none is converted it stays
  // unset.
  if (!st.in_progress) {
    // Tests before it decrements, so the unsigned index ends at 0 without wrapping, and an empty
    // order runs no pass.
    for (std::size_t i = order.size(); i-- > 0;)
      if (st.files[i].step == Step::converted || st.files[i].step == Step::finish_removal) {
        st.in_progress = i;
        break;
      }
  }
  return st;
}

}  // namespace kt::converters
