// ktfile export DIR --sqlite OUT.db | --gedcom OUT.ged
#include "tools/ktfile/export.h"

#include <unistd.h>

#include <cerrno>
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
    "OUT must not exist; it is written under a temporary name and appears only\n"
    "when the export is complete. Exit status: 0 exported, 1 a file could not\n"
    "be read to its end (nothing is written), 2 usage error.\n";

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

std::string temporary_beside(const std::string& path) {
  return path + ".part-" + std::to_string(::getpid());
}

std::string move_into_place(const std::string& temp, const std::string& path) {
  // link() never replaces an existing file, unlike rename().
  if (::link(temp.c_str(), path.c_str()) != 0) {
    std::string why = path + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return why;
  }
  ::unlink(temp.c_str());
  return "";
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

  try {
    Session session(dir);
    auto files = installation_files(session, err);
    std::string why = sqlite ? export_sqlite(session, files, target, out) : export_gedcom(session, files, target, out);
    if (!why.empty()) return err << "ktfile export: " << why << "\n", exit_fault;
  } catch (const std::runtime_error& e) {
    err << "ktfile export: " << e.what() << "\n";
    return exit_fault;
  }
  return exit_ok;
}

}  // namespace kt::ktfile
