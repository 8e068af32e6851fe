// The installation as an SQLite database: a table per data file, a typed
// column per field, the memo as TEXT, an index per key. Identifiers from the
// files are quoted; every value is bound.
#include <sqlite3.h>

#include <cctype>
#include <set>

#include <cstdio>
#include <stdexcept>

#include "tools/ktfile/cells.h"
#include "tools/ktfile/export.h"
#include "tools/ktfile/names.h"
#include "tools/ktfile/reader.h"
#include "tools/ktfile/target.h"

namespace kt::ktfile {

namespace {

// An SQL identifier: double quotes around it, each inner quote doubled, no
// zero byte.
std::string quoted(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    // The statements reach SQLite as C strings, and a zero byte would end them in the middle of
    // the name.
    if (c == '\0') continue;
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string folded(std::string s) {
  // The cast keeps bytes above 127 from reaching tolower as negative values, for which it is
  // undefined.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Names unique ignoring case, as SQLite compares identifiers.
class UniqueNames {
 public:
  std::string take(std::string name) {
    if (name.empty()) name = "column";
    std::string candidate = name;
    // The insert both tests the name and claims it. If "Note" is taken, "NOTE" becomes "NOTE_2",
    // and a further "note" becomes "note_3".
    for (int n = 2; !used_.insert(folded(candidate)).second; ++n) candidate = name + "_" + std::to_string(n);
    return candidate;
  }

 private:
  std::set<std::string> used_;
};

std::string column_type(const files::FieldDecl& f) {
  switch (f.type) {
    case files::ftype::string: return "TEXT";
    case files::ftype::long_:
    case files::ftype::short_:
    case files::ftype::byte: return "INTEGER";
    case files::ftype::real: return "REAL";
    // Decimals are bound as doubles; in either kind of column SQLite stores a value such as 12.0
    // as the integer 12.
    case files::ftype::decimal: return f.places == 0 ? "INTEGER" : "NUMERIC";
    default: return "TEXT";  // stored bytes in hexadecimal
  }
}

// Owns the connection and the statements made by prepare(). Failures are thrown as
// std::runtime_error, which export_sqlite turns into its result text.
class Database {
 public:
  explicit Database(const std::string& path) {
    // Without SQLITE_OPEN_CREATE the file must already exist, and a symbolic link is refused.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK)
      fail(path);
  }
  ~Database() {
    // The statements go first: sqlite3_close refuses to close a connection that still has
    // statements open.
    for (auto* st : statements_) sqlite3_finalize(st);
    sqlite3_close(db_);
  }
  void exec(const std::string& sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
      // Copied before it is freed, since the text belongs to SQLite.
      std::string why = msg ? msg : "error";
      sqlite3_free(msg);
      throw std::runtime_error("SQLite: " + why);
    }
  }
  sqlite3_stmt* prepare(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) fail("prepare");
    // The destructor finalizes the statement, so callers must not.
    statements_.push_back(st);
    return st;
  }
  void step(sqlite3_stmt* st) {
    if (sqlite3_step(st) != SQLITE_DONE) fail("insert");
    sqlite3_reset(st);
    // A reset alone keeps the old values. Clearing them makes a parameter that is not bound for
    // the next row NULL, which the left_out table relies on.
    sqlite3_clear_bindings(st);
  }
  [[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("SQLite: " + what + ": " + (db_ ? sqlite3_errmsg(db_) : "cannot open"));
  }

 private:
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
};

void bind(sqlite3_stmt* st, int i, const Cell& c) {
  switch (c.kind) {
    case CellKind::integer: sqlite3_bind_int64(st, i, c.integer); break;
    case CellKind::real:
    case CellKind::decimal: sqlite3_bind_double(st, i, c.real); break;
    case CellKind::null: sqlite3_bind_null(st, i); break;
    // SQLITE_TRANSIENT makes SQLite copy the text: the cells are temporaries and are gone before
    // step() runs.
    default: sqlite3_bind_text(st, i, c.text.data(), static_cast<int>(c.text.size()), SQLITE_TRANSIENT);
  }
}

std::string table_name(const Schema& s) {
  std::string n = split_path(s.path).name;
  auto dot = n.find_last_of('.');
  // "KINGS185.DAT" gives "KINGS185". Files that differ only in extension give the same name here
  // and are told apart by UniqueNames.
  return dot == std::string::npos ? n : n.substr(0, dot);
}

// One data file as one table: every record it can read; what stopped the
// reading goes to `left_out`.
void export_table(Session& session, Database& db, const Schema& s, UniqueNames& tables, std::ostream& log,
                  std::ostream& warn, std::vector<LeftOut>& left_out) {
  DataFile file(session, s);
  // Comes before the table name is claimed, so a file that does not open leaves neither a table
  // nor a used name.
  if (std::string why = file.open(true); !why.empty()) return note_left_out(left_out, s, why, 0, 0);
  if (!file.warning().empty()) warn << "ktfile export: " << file.warning() << "\n";
  const std::string table = tables.take(table_name(s));
  UniqueNames columns;
  // "record" is claimed first, so a field labelled RECORD becomes "RECORD_2". It also takes index
  // 0, which puts field n, counted from 1, at names[n]; the indexes below depend on that.
  std::vector<std::string> names{columns.take("record")};
  std::string create = "CREATE TABLE " + quoted(table) + " (" + quoted(names[0]) + " INTEGER PRIMARY KEY";
  for (const auto& f : s.decl.fields) {
    names.push_back(columns.take(text_of_name(f.label)));
    create += ", " + quoted(names.back()) + " " + column_type(f);
  }
  if (s.has_memo()) {
    std::string memo = memo_column(s);
    // Keeps what follows the prefix: "CEN:REMARKS" gives "REMARKS".
    names.push_back(columns.take(memo.substr(memo.find(':') + 1)));
    create += ", " + quoted(names.back()) + " TEXT";
  }
  db.exec(create + ")");
  std::string insert = "INSERT INTO " + quoted(table) + " VALUES (";
  // One placeholder per column in the order of `names`; the binding below must keep that order:
  // record, fields, memo.
  for (std::size_t i = 0; i < names.size(); ++i) insert += i ? ", ?" : "?";
  sqlite3_stmt* st = db.prepare(insert + ")");

  std::uint32_t rows = 0, last = 0;
  std::string why = file.for_each(false, [&](const Slot& slot) {
    // SQLite numbers parameters from 1.
    int i = 1;
    sqlite3_bind_int64(st, i++, slot.number);
    for (const auto& f : s.decl.fields) bind(st, i++, decode_field(f, slot.data));
    if (s.has_memo()) bind(st, i++, Cell{CellKind::text, text_of(slot.memo), 0, 0});
    db.step(st);
    ++rows;
    last = slot.number;
    stop_if_signalled();
  });
  if (!why.empty()) note_left_out(left_out, s, why, last, rows);

  // The indexes are made after the rows, so the inserts need not keep them up to date. They are
  // built even when the reading stopped early.
  for (std::size_t k = 0; k < s.decl.keys.size(); ++k) {
    const auto& key = s.decl.keys[k];
    std::string cols;
    for (const auto& c : key.components) {
      // Field numbers count from 1. One outside the layout is skipped, and a key with no column
      // left gets no index.
      if (c.field < 1 || c.field > s.decl.fields.size()) continue;
      cols += (cols.empty() ? "" : ", ") + quoted(names[c.field]);
      // 0x20 is the bit that key_flag_words calls "upper-case"; the index then ignores the case of
      // ASCII letters.
      if ((key.attr & 0x20) && s.decl.fields[c.field - 1].type == files::ftype::string) cols += " COLLATE NOCASE";
    }
    if (cols.empty()) continue;
    // Tables and indexes share one set of names in SQLite, so index names are drawn from `tables`
    // too. The index is never declared UNIQUE, so repeated values do not stop the export.
    std::string index = tables.take(table + "_" + key.label);
    db.exec("CREATE INDEX " + quoted(index) + " ON " + quoted(table) + " (" + cols + ")");
  }
  log << s.path << ": " << rows << (rows == 1 ? " record" : " records") << " into table " << table << "\n";
}

}  // namespace

std::string export_sqlite(Session& session, const std::vector<Schema>& files, const std::string& temp,
                          std::ostream& log, std::ostream& warn, std::vector<LeftOut>& left_out, bool partial) {
  std::string why;
  try {
    Database db(temp);
    // The whole file is new and is thrown away on failure: no rollback journal.
    db.exec("PRAGMA journal_mode = OFF");
    // One transaction around everything; otherwise each insert would be a transaction of its own.
    db.exec("BEGIN");
    UniqueNames tables;
    // Claimed before the data files, so that a file LEFT_OUT.DAT gets "LEFT_OUT_2" and this table
    // keeps its name.
    const std::string left_table = partial ? tables.take("left_out") : "";
    for (const auto& s : files) export_table(session, db, s, tables, log, warn, left_out);
    if (partial) {
      db.exec("CREATE TABLE " + quoted(left_table) + " (file TEXT, record INTEGER, reason TEXT, records INTEGER)");
      sqlite3_stmt* st = db.prepare("INSERT INTO " + quoted(left_table) + " VALUES (?, ?, ?, ?)");
      for (const auto& l : left_out) {
        sqlite3_bind_text(st, 1, l.file.data(), static_cast<int>(l.file.size()), SQLITE_TRANSIENT);
        // Not bound when the whole file was left out, which stores NULL. A record count of 0 is
        // stored as NULL in the same way.
        if (l.record) sqlite3_bind_int64(st, 2, *l.record);
        sqlite3_bind_text(st, 3, l.reason.data(), static_cast<int>(l.reason.size()), SQLITE_TRANSIENT);
        if (l.records) sqlite3_bind_int64(st, 4, l.records);
        db.step(st);
      }
    }
    db.exec("COMMIT");
  } catch (const ExportStopped&) {
    // Stands before the general handler, so that a stop reaches the caller as an exception and not
    // as an error text.
    throw;
  } catch (const std::runtime_error& e) {
    why = e.what();
  }
  return why;
}

}  // namespace kt::ktfile
