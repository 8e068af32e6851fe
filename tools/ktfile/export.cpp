// ktfile export DIR|FILE --sqlite OUT.db | --gedcom OUT.ged|- [--partial]
#include "tools/ktfile/export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/ktfile/cli.h"
#include "tools/ktfile/target.h"

namespace kt::ktfile {

namespace {

// Runs one export from command line to finished output, so that the result appears whole or not at
// all. The command line is checked first, then signal handlers are installed and a temporary file
// is created, and only then is a session opened on the installation. A format's exporter fills the
// temporary file by its path and collects unreadable parts in a shared list of left-out entries.
// What is in that list, together with the partial option and the error text, decides whether the
// temporary file is linked to its final name, copied to standard output or dropped. Signals only
// set a flag, which ordinary code turns into an exception, so that unwinding closes the session
// and the temporary file is removed.
constexpr const char* export_usage =
    "ktfile export DIR|FILE --sqlite OUT.db | --gedcom OUT.ged|- [--partial]\n"
    "       ktfile export FILE --csv OUT.csv|- | --jsonl OUT.jsonl|- [--partial]";
// Repeats rules that run_export enforces in code, such as the options, the exit statuses and when
// nothing is written, so a change to either has to be made in both.
constexpr const char* export_help =
    "usage: ktfile export DIR|FILE --sqlite OUT.db [--partial]\n"
    "       ktfile export DIR|FILE --gedcom OUT.ged|- [--partial]\n"
    "       ktfile export FILE --csv OUT.csv|- [--partial]\n"
    "       ktfile export FILE --jsonl OUT.jsonl|- [--partial]\n"
    "\n"
    "Exports the installation in DIR, or the one data file FILE, reading every\n"
    "file read-only:\n"
    "\n"
    "  --sqlite OUT.db   every data file (*.DAT) as a table of an SQLite\n"
    "                    database: a column \"record\" with the record number,\n"
    "                    a typed column for each field (TEXT, INTEGER, REAL or\n"
    "                    NUMERIC), the memo as a TEXT column, and an index for\n"
    "                    each key (case-insensitive where the key ignores case)\n"
    "  --gedcom OUT.ged  the census entries as GEDCOM 5.5.1 in UTF-8: one\n"
    "                    individual per census entry, with the name, the sex\n"
    "                    where the record gives it, a census event (CENS) with\n"
    "                    the census date, the place (town, county, state), the\n"
    "                    age, and a note with the relationship to the head of\n"
    "                    household, the household number and the remarks; the\n"
    "                    occupation (OCCU) and a birth event with the birthplace,\n"
    "                    dated from the birth year and month where the record\n"
    "                    gives them, else about the census year less the age;\n"
    "                    one source per census file, cited with page, reel and\n"
    "                    family number. '-' writes it to standard output.\n"
    "  --csv OUT.csv     one data file as CSV, the columns of 'ktfile records'\n"
    "  --jsonl OUT.jsonl one data file as JSON lines, as 'ktfile records'; '-'\n"
    "                    writes either to standard output\n"
    "  --partial         the rescue of a damaged installation: write every\n"
    "                    record that can be read, file by file, and list what\n"
    "                    is left out and why (SQLite: the table\n"
    "                    left_out(file, record, reason, records), record the\n"
    "                    first record not exported, empty for a whole file;\n"
    "                    GEDCOM: a NOTE record; CSV: a last column left_out,\n"
    "                    with a row of its own for each gap; JSON lines: an\n"
    "                    object {\"left_out\": {file, record, reason, records}})\n"
    "\n"
    "Entries are not merged into persons: each census line is its own\n"
    "individual, even where the same person appears in several censuses or\n"
    "twice in one. Link them in your genealogy program.\n"
    "\n"
    "All or nothing: without --partial, a file that cannot be read to its end\n"
    "makes the export write nothing; every such file is named. OUT must not\n"
    "exist; it is written under a temporary name (OUT.part-XXXXXX) and appears\n"
    "only when the export is complete ('-': standard output gets it then).\n"
    "SIGINT, SIGTERM and SIGHUP stop an export: nothing is written, the\n"
    "temporary file is removed.\n"
    "Exit status: 0 exported (with --partial, also when something was left\n"
    "out: a line on standard error says how much), 1 a file could not be read\n"
    "to its end (nothing is written), 2 usage error, 75 a conversion is running\n"
    "in the installation, 128 + the signal's number when a signal stopped it.\n";

}  // namespace

// One unreadable layout does not end the loop: the file is noted and the next one is tried, so a
// single run can name all the bad files.
std::vector<Schema> installation_files(Session& session, std::vector<LeftOut>& left_out) {
  std::vector<Schema> out;
  for (const auto& name : data_files_in("")) {
    std::string why;
    auto s = read_schema(session.dos(), name, why);
    if (!s) {
      // No record number marks the whole file as left out, and the count 0 means not known,
      // because without a schema there is no header to count from.
      left_out.push_back({session.dos().qualify(name), std::nullopt, why, 0});
      continue;
    }
    out.push_back(std::move(*s));
  }
  return out;
}

// Works out the gap from the header's counts. With 100 records, 10 of them deleted, 90 are live;
// if 60 were exported and the last was number 65, the entry says 30 records are left out, from
// record 66 on.
void note_left_out(std::vector<LeftOut>& left_out, const Schema& s, const std::string& why, std::uint32_t last,
                   std::uint32_t exported) {
  const auto& h = s.header;
  // The counts are unsigned, so the deleted count is capped at the record count: 5 records with 9
  // deleted give 0 live ones instead of wrapping round to a huge number.
  const std::uint32_t live = h.record_count - std::min(h.deleted_count, h.record_count);
  // The engine's failures name the file first: the table has it in a column of its own.
  const std::string named = s.path + ": ";
  // rfind with position 0 tests only the start of the text, so the path is cut off where it leads
  // the message and a message without it stays as it is. If the header promises no more than was
  // exported, the count is 0, not known.
  LeftOut l{s.path, std::nullopt, why.rfind(named, 0) == 0 ? why.substr(named.size()) : why,
            live > exported ? live - exported : 0};
  // When nothing was exported the record stays empty, which readers of the entry take as the whole
  // file.
  if (exported > 0) l.record = last + 1;
  left_out.push_back(std::move(l));
}

namespace {

// 0 means no signal has come. A volatile sig_atomic_t is what a handler may portably write while
// the program is reading it.
volatile std::sig_atomic_t stop_signal = 0;

// Does nothing but store the number, since little else is allowed inside a signal handler. A later
// signal replaces an earlier one.
extern "C" void note_stop_signal(int sig) { stop_signal = sig; }

// Once an export has begun, SIGINT, SIGTERM, SIGHUP and SIGPIPE stop it
// between records (stop_if_signalled), so that its temporary file is
// removed; after the export is complete they change nothing, until the
// program ends.
void catch_stop_signals() {
  // The empty braces zero the flags, so SA_RESTART is off and a blocking system call can return
  // with EINTR when one of these signals arrives.
  struct sigaction sa {};
  sa.sa_handler = note_stop_signal;
  sigemptyset(&sa.sa_mask);
  // With SIGPIPE caught, writing to a closed pipe fails with an error instead of ending the
  // process, so the destructors still run.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::sigaction(sig, &sa, nullptr);
}

std::string signal_name(int sig) {
  switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGPIPE: return "SIGPIPE";
    default: return "signal " + std::to_string(sig);
  }
}

// The export's file while it is written: a new file beside the output,
// named OUT.part-XXXXXX, removed unless it is moved into place.
class Temporary {
 public:
  // The name extends the output's own path, which keeps both in one directory: link() in move_to
  // cannot cross file systems. mkstemp creates the file with mode 0600, which is then widened by
  // the umask: a mask of 022 gives 0644. The descriptor is closed, and the exporters get the path.
  explicit Temporary(const std::string& out) {
    std::string name = out + ".part-XXXXXX";
    // mkstemp replaces the six X characters in place, so it needs a writable string; afterwards
    // name holds the real file name.
    const int fd = ::mkstemp(name.data());
    // path_ stays empty on failure, so the destructor has nothing to remove. The caller has to
    // look at error() before using path().
    if (fd < 0) {
      error_ = split_path(out).dir + ": " + std::strerror(errno);
      return;
    }
    // As any new file: what the user's file mode creation mask leaves.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    path_ = name;
  }
  // An empty path_ means that the file was never created or has already been moved into place.
  ~Temporary() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  // A copy would hold the same path, and whichever object was destroyed first would remove the
  // file under the other.
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }

  // Its bytes to the disk, then under the name `out` (never over a file
  // that has come there meanwhile), and the directory's entry to the disk:
  // "" or what went wrong (it is removed then).
  std::string move_to(const std::string& out) {
    // fsync works on the file, not on one descriptor's writes, so a fresh read-only descriptor
    // also flushes what an exporter wrote and closed before.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
      // The message is built before close(), which could change errno. path_ is kept, so the
      // destructor still removes the file.
      const std::string why = path_ + ": " + std::strerror(errno);
      if (fd >= 0) ::close(fd);
      return why;
    }
    ::close(fd);
    // link() never replaces an existing file, unlike rename().
    if (::link(path_.c_str(), out.c_str()) != 0) return out + ": " + std::strerror(errno);
    ::unlink(path_.c_str());
    // From here the output belongs to the user, and the destructor must not touch anything.
    path_.clear();
    // The output already stands under its name, so a failure to open or sync the directory is not
    // reported as a failed export.
    const int dir = ::open(split_path(out).dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    return "";
  }

 private:
  std::string path_;
  std::string error_;
};

}  // namespace

// Throws from ordinary code, not from the handler, so the stack unwinds normally. The flag is not
// cleared: once a signal has come, each further call throws again.
void stop_if_signalled() {
  if (const int sig = stop_signal; sig != 0) throw ExportStopped(sig, "stopped by " + signal_name(sig));
}

namespace {

// "3 records of KINGS185.DAT, the whole of OLDDATA.DAT": what was left out.
std::string left_out_summary(const std::vector<LeftOut>& left_out) {
  // An entry with record 41 and count 3 becomes "3 records of KINGS185.DAT from record 41"; with
  // count 0 the number is dropped and it starts with "records of". Entries are joined by commas.
  std::string text;
  for (const auto& l : left_out) {
    std::string one = l.record ? (l.records ? std::to_string(l.records) + (l.records == 1 ? " record" : " records")
                                            : std::string("records"))
                                     + " of " + split_path(l.file).name + " from record " + std::to_string(*l.record)
                               : "the whole of " + split_path(l.file).name;
    text += (text.empty() ? "" : ", ") + one;
  }
  return text;
}

}  // namespace

int run_export(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
  Args a(argv, {"--partial"}, {"--sqlite", "--gedcom", "--csv", "--jsonl"});
  // Help is looked at before the error, so a request for it is answered even when the rest of the
  // command line is wrong.
  if (a.help()) return out << export_help, exit_ok;
  if (!a.ok()) return usage_error(err, "export", a.error(), export_usage);
  if (a.plain().size() != 1)
    return usage_error(err, "export", "name one installation directory or data file", export_usage);
  // format keeps the last option found, which is unambiguous only because any count other than one
  // is refused below.
  int formats = 0;
  std::string format;
  for (const char* f : {"--sqlite", "--gedcom", "--csv", "--jsonl"})
    if (a.has(f)) ++formats, format = f;
  if (formats != 1)
    return usage_error(err, "export", "give one of --sqlite, --gedcom, --csv and --jsonl", export_usage);
  const std::string named = absolute_path(a.plain()[0]);
  // True for anything that is not a directory, even a name that does not exist; the regular file
  // test that follows sorts those out.
  const bool one_file = !is_directory(named);
  std::error_code ec;
  if (one_file && !std::filesystem::is_regular_file(named, ec))
    return usage_error(err, "export", a.plain()[0] + " is no directory and no file", export_usage);
  const PathParts parts = split_path(named);
  // A session works on a directory, so for a single file it is opened on the one that holds it,
  // and the file is then read by its bare name.
  const std::string dir = one_file ? parts.dir : named;
  const bool sqlite = format == "--sqlite", rows = format == "--csv" || format == "--jsonl";
  const bool partial = a.has("--partial");
  if (rows && !one_file)
    return usage_error(err, "export", format + " holds one data file: name it (DIR/FILE.DAT)", export_usage);
  std::string target = a.value(format);
  if (target.empty()) return usage_error(err, "export", "name the output file", export_usage);
  const bool to_stdout = target == "-";
  if (to_stdout && sqlite)
    return usage_error(err, "export", "an SQLite database cannot go to standard output; name a file", export_usage);
  // The session works inside DIR: the output's name is fixed before.
  if (!to_stdout) {
    target = absolute_path(target);
    // exists() follows links and says no for a dangling one, so is_symlink() is asked as well.
    // This check only fails early; the link() in move_to refuses a file that turns up during the
    // export.
    if (std::filesystem::exists(target, ec) || std::filesystem::is_symlink(target, ec))
      return usage_error(err, "export", target + " exists; name a new file", export_usage);
  }
  // What it did goes to standard output (standard error when the export goes
  // there) once the export is written.
  std::ostringstream log;

  // Installed before the temporary file exists, so that no caught signal can end the process and
  // leave that file behind.
  catch_stop_signals();
  // For standard output the export is made whole in a temporary file first.
  std::filesystem::path scratch = to_stdout ? std::filesystem::temp_directory_path(ec) / "ktfile-export" : "";
  // Declared outside the try block, so it outlives the session and is cleaned up on each return
  // below. For standard output it is never moved, so it is always removed at the end.
  Temporary temp(to_stdout ? scratch.string() : target);
  if (!temp.error().empty()) return err << "ktfile export: " << temp.error() << "\n", exit_fault;
  std::string why;
  std::vector<LeftOut> left_out;
  try {
    {
      // The inner block ends the session before system failures are collected and before the
      // output is published.
      Session session(dir);
      std::vector<Schema> files;
      if (one_file) {
        std::string bad;
        // An unreadable layout leaves files empty and the exporter still runs; whether that counts
        // as a failure is decided later from left_out.
        if (auto s = read_schema(session.dos(), parts.name, bad)) files.push_back(std::move(*s));
        else left_out.push_back({named, std::nullopt, bad, 0});
      } else {
        files = installation_files(session, left_out);
      }
      if (sqlite) why = export_sqlite(session, files, temp.path(), log, err, left_out, partial);
      else if (rows)
        why = export_rows(session, files, temp.path(), format == "--csv" ? RowFormat::csv : RowFormat::jsonl, log, err,
                          left_out, partial);
      else why = export_gedcom(session, files, temp.path(), log, err, left_out, partial);
    }  // every file of the installation closed
    // A file the system would not let us read makes the export unsure.
    if (const std::string failed = take_system_failure(); !failed.empty()) {
      // The text before the first ": " is taken as the file name, and the whole message is kept as
      // the reason.
      if (partial) left_out.push_back({failed.substr(0, failed.find(": ")), std::nullopt, failed, 0});
      else why = failed;
    }
    // The last point at which a signal stops the export: it catches one that came after the
    // exporter's own final check. An error already found is reported instead.
    if (why.empty()) stop_if_signalled();
  } catch (const ExportStopped& e) {
    // ExportStopped derives from std::runtime_error, so its handler has to come first. SIGINT,
    // number 2, gives exit status 130.
    out.flush();
    err << "ktfile export: " << e.what() << "; nothing is written\n";
    return 128 + e.signal;
  } catch (const std::runtime_error& e) {
    why = e.what();
  }
  // Reached with an empty why, the output itself went well, but gaps without --partial still
  // discard it. Each entry gets its own line before the total.
  if (why.empty() && !left_out.empty() && !partial) {
    for (const auto& l : left_out)
      err << "ktfile export: cannot read " << l.file
          << (l.record ? " from record " + std::to_string(*l.record) : std::string()) << ": " << l.reason << "\n";
    err << "ktfile export: " << left_out.size() << (left_out.size() == 1 ? " file" : " files")
        << " could not be read; nothing is written (--partial writes what can be read)\n";
    return exit_fault;
  }
  if (why.empty()) {
    if (to_stdout) {
      // Inserting an empty stream buffer sets the fail bit on out, so peek() tests for an empty
      // export first; otherwise it would look like a write error.
      std::ifstream in(temp.path(), std::ios::binary);
      if (!in) why = temp.path() + ": " + std::strerror(errno);
      else if (in.peek() != std::ifstream::traits_type::eof()) out << in.rdbuf();
      // Buffered bytes may fail only when they are flushed, so the stream is tested after this.
      out.flush();
      if (why.empty() && !out) why = "standard output: cannot write the export";
    } else {
      why = temp.move_to(target);
    }
  }
  if (!why.empty()) return err << "ktfile export: " << why << "; nothing is written\n", exit_fault;
  (to_stdout ? err : out) << log.str();
  if (!left_out.empty())
    err << "ktfile export: left out " << left_out_summary(left_out) << "; "
        << (sqlite ? "the table left_out lists them"
            : rows ? "the export lists them (left_out)"
                   : "the note @N1@ lists them")
        << "\n";
  // Entries in left_out can reach this point only with --partial, so they are reported but do not
  // change the exit status.
  return exit_ok;
}

}  // namespace kt::ktfile
