// ktfile export: every data file of an installation into an SQLite
// database, and the census entries into GEDCOM.
#pragma once

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/ktfile/schema.h"
#include "tools/ktfile/session.h"

namespace kt::ktfile {

// The data files of the session's directory (the current one), as schemas; a *.DAT that is no
// data file is named on `err` and left out.
std::vector<Schema> installation_files(Session& session, std::ostream& err);

// Each writes into `temp`, a new empty file beside the output, and returns ""
// or what went wrong; what it did goes to `log`, warnings to `warn`. Both
// call stop_if_signalled() between records.
std::string export_sqlite(Session& session, const std::vector<Schema>& files, const std::string& temp,
                          std::ostream& log, std::ostream& warn);
std::string export_gedcom(Session& session, const std::vector<Schema>& files, const std::string& temp,
                          std::ostream& log, std::ostream& warn);

// Thrown by stop_if_signalled() once SIGINT, SIGTERM, SIGHUP or SIGPIPE has
// come during an export: what() names the signal.
struct ExportStopped : std::runtime_error {
  int signal;
  ExportStopped(int sig, const std::string& what) : std::runtime_error(what), signal(sig) {}
};
void stop_if_signalled();

}  // namespace kt::ktfile
