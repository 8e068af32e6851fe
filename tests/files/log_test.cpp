// Transactions left open by a program of the product, rolled back when OPEN
// finds the data file in use with a ".LOG" beside it; the log check that
// refuses CREATE, REMOVE and RENAME while a log exists. Every log is built
// byte by byte, with full DOS paths as the product writes them.
#include <gtest/gtest.h>

#include <filesystem>

#include "harness.h"
#include "log_builder.h"

namespace kt::files {
namespace {

using testing::Bytes;
using testing::exists;
using testing::FileLog;
using testing::Harness;
using testing::halt_of;
using testing::in_use;
using testing::read_bytes;
using testing::write_bytes;

const std::string main_log_dos = "C:\\KT\\TRANS.TLG";

// CENSUS (the small declaration with a key) holding `records` records,
// written and closed: its data file and key file as they are on disk.
struct Census {
  Harness& h;
  FileVar* file;
  std::string base;
  Bytes dat, k01;

  Census(Harness& harness, const std::string& name, int records)
      : h(harness), file(h.file(testing::keyed_decl(), name)), base(h.path(name)) {
    h.engine->CREATE(*file);
    for (int i = 0; i < records; ++i) add(i);
    h.engine->CLOSE(*file);
    dat = read_bytes(data_path());
    k01 = read_bytes(key_path());
  }
  std::string data_path() const { return base + ".DAT"; }
  std::string key_path() const { return base + ".K01"; }
  std::string log_path() const { return base + ".LOG"; }
  void add(int i) {
    std::string text = "NAME" + std::to_string(i) + "        ";
    std::copy_n(text.begin(), 8, file->record.begin());
    std::copy_n("CODE", 4, file->record.begin() + 8);
    h.engine->ADD(*file);
  }
  // The file after one more ADD, closed: what a transaction wrote.
  Bytes after_one_more_add() {
    h.engine->OPEN(*file);
    add(99);
    h.engine->CLOSE(*file);
    Bytes after = read_bytes(data_path());
    write_bytes(data_path(), dat);
    return after;
  }
};

// The main log of a transaction over CENSUS.DAT (1) and its key file (2).
Bytes census_main_log(const std::string& base = "CENSUS") {
  return testing::main_log({{1, 0, "C:\\KT\\" + base + ".DAT"}, {2, 1, "C:\\KT\\" + base + ".K01"}});
}

void expect_no_logs(Harness& h) {
  EXPECT_FALSE(exists(h.path("TRANS.TLG")));
  EXPECT_FALSE(exists(h.path("CENSUS.LOG")));
}

TEST(Rollback, UndoesTheLastAddOfADataFileAndItsKeyFile) {
  Harness h;
  Census c(h, "CENSUS", 2);
  Bytes after = in_use(c.after_one_more_add());
  // The key file: node 1 rewritten and a node appended.
  Bytes key_after = c.k01;
  key_after[512] = 1;
  key_after.resize(key_after.size() + 512, 0x5A);
  FileLog log(main_log_dos);
  log.undoing(c.dat, after, 1).undoing(c.k01, key_after, 2);
  write_bytes(c.data_path(), after);
  write_bytes(c.key_path(), key_after);
  write_bytes(h.path("TRANS.TLG"), census_main_log());
  write_bytes(c.log_path(), log.bytes);

  h.engine->OPEN(*c.file);
  EXPECT_EQ(h.core->error_code(), 0);
  EXPECT_EQ(h.engine->RECORDS(*c.file), 2u);
  h.engine->CLOSE(*c.file);
  EXPECT_EQ(read_bytes(c.data_path()), c.dat);
  EXPECT_EQ(read_bytes(c.key_path()), c.k01);
  expect_no_logs(h);
  EXPECT_TRUE(h.engine->table().entries().empty());
}

TEST(Rollback, TwoImagesOfTheSameBytesAreUndoneNewestFirstAndLongOnesInPieces) {
  Harness h;
  Census c(h, "CENSUS", 300);  // a record area longer than one piece of 2048 bytes
  Bytes after = c.dat;
  const std::size_t area = data_offset_of(c.file->decl());
  std::fill(after.begin() + static_cast<long>(area), after.end(), 'X');
  Bytes middle = c.dat;
  middle[DataHeader::off_record_count] = 7;
  FileLog log(main_log_dos);
  log.add(0, Bytes(c.dat.begin(), c.dat.begin() + DataHeader::size), 1)  // the oldest: before the transaction
      .add(0, Bytes(middle.begin(), middle.begin() + DataHeader::size), 1)
      .add(static_cast<std::uint32_t>(area), Bytes(c.dat.begin() + static_cast<long>(area), c.dat.end()), 1);
  write_bytes(c.data_path(), in_use(after));
  write_bytes(h.path("TRANS.TLG"), census_main_log());
  write_bytes(c.log_path(), log.bytes);

  h.engine->OPEN(*c.file);
  EXPECT_EQ(h.core->error_code(), 0);
  h.engine->CLOSE(*c.file);
  EXPECT_EQ(read_bytes(c.data_path()), c.dat);
  expect_no_logs(h);
}

TEST(Rollback, ALogHoldingOnlyItsStartRestoresNothing) {
  Harness h;
  Census c(h, "CENSUS", 2);
  write_bytes(c.data_path(), in_use(c.dat));
  write_bytes(h.path("TRANS.TLG"), census_main_log());
  write_bytes(c.log_path(), FileLog(main_log_dos).bytes);
  h.engine->OPEN(*c.file);
  EXPECT_EQ(h.core->error_code(), 0);
  h.engine->CLOSE(*c.file);
  EXPECT_EQ(read_bytes(c.data_path()), c.dat);
  EXPECT_EQ(read_bytes(c.key_path()), c.k01);
  expect_no_logs(h);
}

TEST(Rollback, WithItsMainLogGoneTheHeaderIsRepairedAndTheLogKept) {
  Harness h;
  Census c(h, "CENSUS", 2);
  Bytes after = c.after_one_more_add();
  write_bytes(c.data_path(), in_use(after));
  write_bytes(c.log_path(), FileLog(main_log_dos).undoing(c.dat, after, 1).bytes);
  h.engine->OPEN(*c.file);
  EXPECT_EQ(h.core->error_code(), 0);
  EXPECT_EQ(h.engine->RECORDS(*c.file), 3u);
  h.engine->CLOSE(*c.file);
  EXPECT_EQ(read_bytes(c.data_path()), after);
  ASSERT_TRUE(exists(c.log_path()));

  // Nothing may replace, remove or move the file while its log is there.
  for (auto statement : {+[](Engine& e, FileVar& f) { e.CREATE(f); }, +[](Engine& e, FileVar& f) { e.REMOVE(f); },
                         +[](Engine& e, FileVar& f) { e.RENAME(f, "MOVED"); }}) {
    testing::Halt halt = halt_of([&] { statement(*h.engine, *c.file); });
    EXPECT_EQ(halt.code, 59);
    EXPECT_EQ(halt.text, c.log_path());
  }
  EXPECT_EQ(read_bytes(c.data_path()), after);
  std::filesystem::remove(c.log_path());
  h.engine->REMOVE(*c.file);
  EXPECT_EQ(h.core->error_code(), 0);
  EXPECT_FALSE(exists(c.data_path()));
}

TEST(Rollback, ALogNamingNoMainLogAtAllIsTreatedAsOneWhoseMainLogIsGone) {
  Harness h;
  Census c(h, "CENSUS", 2);
  write_bytes(c.data_path(), in_use(c.dat));
  write_bytes(c.log_path(), FileLog("").bytes);
  h.engine->OPEN(*c.file);
  EXPECT_EQ(h.core->error_code(), 0);
  h.engine->CLOSE(*c.file);
  EXPECT_EQ(read_bytes(c.data_path()), c.dat);
  EXPECT_TRUE(exists(c.log_path()));
}

TEST(Rollback, ALogNamingAFileOutsideTheInstallationIsLeftAlone) {
  Harness h;
  Census c(h, "CENSUS", 2);
  Bytes after = in_use(c.after_one_more_add());
  Bytes log = FileLog(main_log_dos).undoing(c.dat, after, 1).bytes;
  // The parent of the installation exists here: the log's path is not
  // taken into the installation.
  std::string outside = std::filesystem::path(h.dir).parent_path().string() + "/OTHER.DAT";
  Bytes main = testing::main_log({{1, 0, "C:\\KT\\CENSUS.DAT"}, {2, 0, outside}});
  write_bytes(c.data_path(), after);
  write_bytes(h.path("TRANS.TLG"), main);
  write_bytes(c.log_path(), log);
  testing::Halt halt = halt_of([&] { h.engine->OPEN(*c.file); });
  EXPECT_EQ(halt.code, 65);
  EXPECT_EQ(halt.text, h.path("TRANS.TLG"));
  h.core->run_exit_path(255);
  EXPECT_EQ(read_bytes(c.data_path()), after);
  EXPECT_EQ(read_bytes(h.path("TRANS.TLG")), main);
  EXPECT_EQ(read_bytes(c.log_path()), log);
}

// A main log recorded outside the installation is one that is not there:
// never opened, nothing undone; the file opens repaired, the logs stay.
TEST(Rollback, AMainLogOutsideTheInstallationIsTakenForOneThatIsGone) {
  Harness h;
  Census c(h, "CENSUS", 2);
  Bytes after = in_use(c.after_one_more_add());
  const std::string outside_main = std::filesystem::path(h.dir).parent_path().string() + "/TRANS.TLG";
  Bytes main = census_main_log();
  write_bytes(outside_main, main);
  Bytes log = FileLog("C:" + outside_main).undoing(c.dat, after, 1).bytes;
  write_bytes(c.data_path(), after);
  write_bytes(c.log_path(), log);
  h.engine->OPEN(*c.file);
  EXPECT_EQ(h.core->error_code(), 0);
  h.engine->CLOSE(*c.file);
  Bytes repaired = after;
  repaired[2] = static_cast<std::uint8_t>(repaired[2] & ~0x01);
  EXPECT_EQ(read_bytes(c.data_path()), repaired);
  EXPECT_EQ(read_bytes(outside_main), main);
  EXPECT_EQ(read_bytes(c.log_path()), log);
  std::filesystem::remove(outside_main);
}

// What a per-file log leads to, found without changing a byte.
TEST(Rollback, FindTellsAnUnfinishedTransactionFromAStrayLog) {
  using What = TransactionLog::Found::What;
  struct Case {
    const char* name;
    Bytes log;
    bool main_here;
    What what;
  };
  const std::vector<Case> cases = {
      {"main log here", FileLog(main_log_dos).bytes, true, What::unfinished},
      {"main log gone", FileLog(main_log_dos).bytes, false, What::stray},
      {"head cut short", Bytes(40, 'C'), true, What::stray},
      {"no main log named", FileLog("").bytes, true, What::stray},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Harness h;
    Census c(h, "CENSUS", 1);
    write_bytes(c.log_path(), k.log);
    if (k.main_here) write_bytes(h.path("TRANS.TLG"), census_main_log());
    const TransactionLog::Found found = h.engine->log().find(c.log_path());
    EXPECT_EQ(found.what, k.what);
    if (k.what == What::unfinished) {
      EXPECT_EQ(found.main, h.path("TRANS.TLG"));
    }
    EXPECT_EQ(read_bytes(c.log_path()), k.log);
    EXPECT_EQ(read_bytes(c.data_path()), c.dat);
  }
}

TEST(Rollback, AHaltInsideItKeepsTheLogsForTheNextRun) {
  Harness h;
  Census c(h, "CENSUS", 2);
  Bytes after = in_use(c.after_one_more_add());
  Bytes log = FileLog(main_log_dos).undoing(c.dat, after, 1).add(0, Bytes(4, 0), 9).bytes;  // no file 9
  write_bytes(c.data_path(), after);
  write_bytes(h.path("TRANS.TLG"), census_main_log());
  write_bytes(c.log_path(), log);
  testing::Halt halt = halt_of([&] { h.engine->OPEN(*c.file); });
  EXPECT_EQ(halt.code, 65);
  EXPECT_EQ(halt.text, "ERROR FROM ROLLBACK");
  h.core->run_exit_path(255);
  EXPECT_TRUE(h.engine->table().entries().empty());
  EXPECT_TRUE(exists(h.path("TRANS.TLG")));
  EXPECT_TRUE(exists(c.log_path()));
}

TEST(Rollback, ReloadsAFileThisProgramHasOpenAndItsCloseClearsTheInUseBit) {
  Harness h;
  Census census(h, "CENSUS", 2);
  Census other(h, "OTHER", 2);
  // OTHER was in use by the program that died, before its transaction too.
  Bytes other_before = in_use(other.dat);
  Bytes other_after = in_use(other.after_one_more_add());
  h.engine->OPEN(*other.file);
  ASSERT_EQ(h.engine->RECORDS(*other.file), 2u);
  {
    // The transaction's writes, behind this program's back.
    auto& dos = h.core->dos();
    int w = dos.open(other.data_path(), 0x42);
    dos.write(w, other_after.data(), other_after.size());
    dos.close(w);
  }
  Bytes census_after = in_use(census.after_one_more_add());
  FileLog census_log(main_log_dos);
  census_log.undoing(census.dat, census_after, 1);
  FileLog other_log(main_log_dos);
  other_log.undoing(other_before, other_after, 3);
  write_bytes(census.data_path(), census_after);
  write_bytes(h.path("TRANS.TLG"), testing::main_log({{1, 0, "C:\\KT\\CENSUS.DAT"}, {2, 1, "C:\\KT\\CENSUS.K01"},
                                                      {3, 0, "C:\\KT\\OTHER.DAT"}, {4, 3, "C:\\KT\\OTHER.K01"}}));
  write_bytes(census.log_path(), census_log.bytes);
  write_bytes(other.log_path(), other_log.bytes);

  h.engine->OPEN(*census.file);
  EXPECT_EQ(h.core->error_code(), 0);
  EXPECT_EQ(other.file->fcb.hdr.record_count, 2u);
  EXPECT_EQ(h.engine->RECORDS(*other.file), 2u);
  EXPECT_TRUE(other.file->fcb.holds_lock);
  EXPECT_EQ(read_bytes(other.data_path()), other_before);
  h.engine->CLOSE(*other.file);
  EXPECT_EQ(read_bytes(other.data_path()), other.dat);
  EXPECT_FALSE(exists(other.log_path()));
  expect_no_logs(h);
}

}  // namespace
}  // namespace kt::files
