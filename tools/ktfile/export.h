// ktfile export: every data file of an installation into an SQLite
// database, and the census entries into GEDCOM.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/ktfile/schema.h"
#include "tools/ktfile/session.h"

namespace kt::ktfile {

// The data files of the session's directory (the current one), as schemas; a *.DAT that is no
// data file is named on `err` and left out.
std::vector<Schema> installation_files(Session& session, std::ostream& err);

// Each returns "" or what went wrong; `out_path` is absolute and does not
// exist yet (it is written under a temporary name and moved there at the end).
std::string export_sqlite(Session& session, const std::vector<Schema>& files, const std::string& out_path,
                          std::ostream& log);
std::string export_gedcom(Session& session, const std::vector<Schema>& files, const std::string& out_path,
                          std::ostream& log);

// A temporary name beside `path`, and the final move that never replaces an
// existing file: "" or what went wrong.
std::string temporary_beside(const std::string& path);
std::string move_into_place(const std::string& temp, const std::string& path);

}  // namespace kt::ktfile
