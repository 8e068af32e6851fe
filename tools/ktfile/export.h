// ktfile export: every data file of an installation into an SQLite
// database, and the census entries into GEDCOM.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/ktfile/rows.h"
#include "tools/ktfile/schema.h"
#include "tools/ktfile/session.h"

namespace kt::ktfile {

// What an export could not read: a whole file (no record number), or the
// records of a file from `record` on, where the reading stopped.
struct LeftOut {
  std::string file;                      // its full path
  std::optional<std::uint32_t> record;  // the first record number not exported
  std::string reason;
  std::uint32_t records = 0;  // how many live records that leaves out, by the header (0: not known)
};

// The data files of the session's directory (the current one), as schemas;
// a *.DAT whose layout cannot be read is noted in `left_out`.
std::vector<Schema> installation_files(Session& session, std::vector<LeftOut>& left_out);

// Notes in `left_out` that the reading of `s` stopped (`why`) after
// `exported` records, the last of them `last` (0: none).
void note_left_out(std::vector<LeftOut>& left_out, const Schema& s, const std::string& why, std::uint32_t last,
                   std::uint32_t exported);

// Each writes into `temp`, a new empty file, every record it can read; what
// it cannot read goes on in `left_out` (the file's other records are still
// read), and with `partial` a table (a note) of it is written as well. Returns
// "" or what went wrong with the output; what it did goes to `log`, warnings
// to `warn`. Both call stop_if_signalled() between records.
std::string export_sqlite(Session& session, const std::vector<Schema>& files, const std::string& temp,
                          std::ostream& log, std::ostream& warn, std::vector<LeftOut>& left_out, bool partial);
std::string export_gedcom(Session& session, const std::vector<Schema>& files, const std::string& temp,
                          std::ostream& log, std::ostream& warn, std::vector<LeftOut>& left_out, bool partial);
std::string export_rows(Session& session, const std::vector<Schema>& files, const std::string& temp, RowFormat format,
                        std::ostream& log, std::ostream& warn, std::vector<LeftOut>& left_out, bool partial);

// Thrown by stop_if_signalled() once SIGINT, SIGTERM, SIGHUP or SIGPIPE has
// come during an export: what() names the signal.
struct ExportStopped : std::runtime_error {
  int signal;
  ExportStopped(int sig, const std::string& what) : std::runtime_error(what), signal(sig) {}
};
void stop_if_signalled();

}  // namespace kt::ktfile
