// ktfile export DIR --sqlite OUT.db | --gedcom OUT.ged
#include "tools/ktfile/export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tools/ktfile/cli.h"
#include "tools/ktfile/target.h"

namespace kt::ktfile {

namespace {

constexpr const char* export_usage = "ktfile export DIR --sqlite OUT.db | --gedcom OUT.ged";
constexpr const char* export_help =
    "usage: ktfile export DIR --sqlite OUT.db\n"
    "       ktfile export DIR --gedcom OUT.ged\n"
    "\n"
    "Exports the installation in DIR, reading every file read-only:\n"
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
    "                    family number\n"
    "\n"
    "Entries are not merged into persons: each census line is its own\n"
    "individual, even where the same person appears in several censuses or\n"
    "twice in one. Link them in your genealogy program.\n"
    "\n"
    "OUT must not exist; it is written under a temporary name (OUT.part-XXXXXX)\n"
    "and appears only when the export is complete. SIGINT, SIGTERM and SIGHUP\n"
    "stop an export: nothing is written, the temporary file is removed.\n"
    "Exit status: 0 exported, 1 a file could not be read to its end (nothing is\n"
    "written), 2 usage error, 128 + the signal's number when a signal stopped it.\n";

}  // namespace

std::vector<Schema> installation_files(Session& session, std::ostream& err) {
  std::vector<Schema> out;
  for (const auto& name : data_files_in("")) {
    std::string why;
    auto s = read_schema(session.dos(), name, why);
    if (!s) {
      err << "ktfile export: " << session.dos().qualify(name) << ": " << why << "; left out\n";
      continue;
    }
    out.push_back(std::move(*s));
  }
  return out;
}

namespace {

volatile std::sig_atomic_t stop_signal = 0;

extern "C" void note_stop_signal(int sig) { stop_signal = sig; }

// Once an export has begun, SIGINT, SIGTERM, SIGHUP and SIGPIPE stop it
// between records (stop_if_signalled), so that its temporary file is
// removed; after the export is complete they change nothing, until the
// program ends.
void catch_stop_signals() {
  struct sigaction sa {};
  sa.sa_handler = note_stop_signal;
  sigemptyset(&sa.sa_mask);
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
  explicit Temporary(const std::string& out) {
    std::string name = out + ".part-XXXXXX";
    const int fd = ::mkstemp(name.data());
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
  ~Temporary() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }

  // Its bytes to the disk, then under the name `out` (never over a file
  // that has come there meanwhile), and the directory's entry to the disk:
  // "" or what went wrong (it is removed then).
  std::string move_to(const std::string& out) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
      const std::string why = path_ + ": " + std::strerror(errno);
      if (fd >= 0) ::close(fd);
      return why;
    }
    ::close(fd);
    // link() never replaces an existing file, unlike rename().
    if (::link(path_.c_str(), out.c_str()) != 0) return out + ": " + std::strerror(errno);
    ::unlink(path_.c_str());
    path_.clear();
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

void stop_if_signalled() {
  if (const int sig = stop_signal; sig != 0) throw ExportStopped(sig, "stopped by " + signal_name(sig));
}

int run_export(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
  Args a(argv, {}, {"--sqlite", "--gedcom"});
  if (a.help()) return out << export_help, exit_ok;
  if (!a.ok()) return usage_error(err, "export", a.error(), export_usage);
  if (a.plain().size() != 1) return usage_error(err, "export", "name one installation directory", export_usage);
  if (a.has("--sqlite") == a.has("--gedcom"))
    return usage_error(err, "export", "give one of --sqlite OUT.db and --gedcom OUT.ged", export_usage);
  const std::string dir = absolute_path(a.plain()[0]);
  if (!is_directory(dir)) return usage_error(err, "export", a.plain()[0] + " is not a directory", export_usage);
  const bool sqlite = a.has("--sqlite");
  std::string target = a.value(sqlite ? "--sqlite" : "--gedcom");
  if (target.empty()) return usage_error(err, "export", "name the output file", export_usage);
  std::error_code ec;
  // The session works inside DIR: the output's name is fixed before.
  target = absolute_path(target);
  if (std::filesystem::exists(target, ec) || std::filesystem::is_symlink(target, ec))
    return usage_error(err, "export", target + " exists; name a new file", export_usage);

  catch_stop_signals();
  Temporary temp(target);
  if (!temp.error().empty()) return err << "ktfile export: " << temp.error() << "\n", exit_fault;
  std::string why;
  try {
    {
      Session session(dir);
      auto files = installation_files(session, err);
      why = sqlite ? export_sqlite(session, files, temp.path(), out, err)
                   : export_gedcom(session, files, temp.path(), out, err);
    }  // every file of the installation closed
    // A file the system would not let us read makes the export unsure.
    if (const std::string failed = take_system_failure(); !failed.empty()) why = failed;
    if (why.empty()) stop_if_signalled();
  } catch (const ExportStopped& e) {
    out.flush();
    err << "ktfile export: " << e.what() << "; nothing is written\n";
    return 128 + e.signal;
  } catch (const std::runtime_error& e) {
    why = e.what();
  }
  if (why.empty()) why = temp.move_to(target);
  if (!why.empty()) return err << "ktfile export: " << why << "; nothing is written\n", exit_fault;
  return exit_ok;
}

}  // namespace kt::ktfile
