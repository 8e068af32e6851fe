// The checks before a run: the names a data profile lists, which entries its
// conversion would drop, and data files whose header miscounts their records.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "converters/common/declarations_census.h"
#include "converters/common/declarations_profile.h"
#include "converters/common/prechecks.h"
#include "tests/files/harness.h"
#include "tests/files/log_builder.h"

namespace kt::converters {
namespace {

using files::testing::Harness;

// The old list may hold what the new one's unique keys refuse: the same file
// twice (in another case), or two files under one description.
TEST(ListedFiles, RepeatsAreTheEntriesTheNewListDrops) {
  Harness h;
  // Pads the file name with blanks to eight characters, so the description starts at offset 8 of
  // the record: "KINGS" and "Kings" give "KINGS   Kings".
  auto slot = [](std::string file, std::string desc) {
    file.resize(8, ' ');
    return files::testing::Slot{files::record::status_added, 0, file + desc};
  };
  // The four entries go to disk as a finished file image instead of through APPEND, which puts the
  // repeats in place exactly as listed.
  files::testing::write_bytes(h.path("DATAPRO.DAT"),
                              files::testing::data_file_image(PRS(), {slot("KINGS", "Kings"), slot("kings", "Again"),
                                                                      slot("ERIE", "KINGS"), slot("ADAMS", "Adams")}));
  Finding finding;
  auto listed = read_listed_files(*h.engine, PRS(), h.path("DATAPRO.DAT"), true, finding);
  ASSERT_FALSE(finding);
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[1].data_file, "kings");
  EXPECT_EQ(listed[1].desc, "Again");
  EXPECT_EQ(listed[0].repeats, std::nullopt);
  // repeats is the zero-based index of the earlier entry this one clashes with. "kings" meets
  // "KINGS" at index 0 by file name, case ignored, so same_file is true. ERIE meets the same entry
  // by its description only, "KINGS" against "Kings", so same_file is false.
  EXPECT_EQ(listed[1].repeats, 0u);
  EXPECT_TRUE(listed[1].same_file);
  EXPECT_EQ(listed[2].repeats, 0u);
  EXPECT_FALSE(listed[2].same_file);
  EXPECT_EQ(listed[3].repeats, std::nullopt);
  // Read as it stands (a list already converted keeps every entry).
  listed = read_listed_files(*h.engine, PRS(), h.path("DATAPRO.DAT"), false, finding);
  for (const auto& e : listed) EXPECT_EQ(e.repeats, std::nullopt);
}

// One list of names with the finding expected for it. Code 0 with an empty text means the list
// passes; otherwise text holds the names the finding shows.
struct NameCase {
  const char* label;
  std::vector<ListedFile> listed;
  int code;
  const char* text;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class ListedNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ListedNames, FirstFaultWithItsCode) {
  const NameCase& c = GetParam();
  Harness h;
  Prechecks checks(*h.engine);
  CheckOptions options;
  // Reserved names stand without an extension. The cases "oldData" and "KTTEMP.XYZ" are both
  // refused against this list, so the comparison must ignore case and any extension.
  options.reserved = {"PROFILE", "DATAPRO", "OLDPRO", "DATPOLD", "OLDDATA", "KTTEMP"};
  Finding f = checks.listed_names(c.listed, options);
  EXPECT_EQ(f.code, c.code);
  EXPECT_EQ(f.text, c.text);
}

// Every entry gets the same description, yet "all_fine" has to pass: listed_names goes by the
// repeats and same_file handed to it and does not compare descriptions itself.
ListedFile entry(const char* file, std::optional<std::size_t> repeats = std::nullopt, bool same_file = false) {
  return {file, "desc", repeats, same_file};
}

// A repeat of the same file passes, since the conversion drops that entry, while a repeat under
// another file halts with 40. "KINGS" and "KINGS.DAT" carry no repeat mark but come to the same
// file once the extension is added, so they halt with 40 too. Paths, drives, reserved names and
// names over eight characters ("NINECHARS" has nine) give 45; a key file's extension gives 66.
// Lists with a good first entry show that the faulty one is named.
INSTANTIATE_TEST_SUITE_P(
    Names, ListedNames,
    ::testing::Values(
        NameCase{"all_fine", {entry("KINGS"), entry("ERIE.DAT"), entry("M\x9a" "LLER")}, 0, ""},
        NameCase{"same_file_listed_twice", {entry("KINGS"), entry("kings", 0, true)}, 0, ""},
        NameCase{"two_files_one_description", {entry("KINGS"), entry("ERIE", 0, false)}, 40, "KINGS.DAT, ERIE.DAT"},
        NameCase{"one_file_under_two_spellings", {entry("KINGS"), entry("KINGS.DAT")}, 40, "KINGS.DAT, KINGS.DAT"},
        NameCase{"path", {entry("KINGS"), entry("SUB\\X")}, 45, "SUB\\X"},
        NameCase{"drive", {entry("A:X")}, 45, "A:X"},
        NameCase{"too_long", {entry("NINECHARS")}, 45, "NINECHARS"},
        NameCase{"reserved", {entry("KINGS"), entry("oldData")}, 45, "oldData"},
        NameCase{"reserved_with_extension", {entry("KTTEMP.XYZ")}, 45, "KTTEMP.XYZ"},
        NameCase{"key_file_extension", {entry("KINGS.K01")}, 66, "KINGS.K01"}),
    [](const auto& p) { return std::string(p.param.label); });

// Record counts in the header against the file's length.
TEST(Prechecks, DataFileLongerOrShorterThanItsHeaderSays) {
  Harness h;
  files::FileDecl cen = CEN(), cnw = CNW();
  auto* f = h.file(cen, "KINGS");
  h.engine->CREATE(*f);
  for (int i = 0; i < 4; ++i) {
    std::fill(f->record.begin(), f->record.end(), 'a' + i);
    h.engine->APPEND(*f);
  }
  h.engine->CLOSE(*f);
  // Overwrites just the header's record count, low byte first, so 5 is stored as 05 00 00 00. The
  // file keeps its length and its four records, which is what makes header and length disagree.
  // The engine must have closed the file before this.
  auto count = [&](std::uint32_t n) {
    auto raw = files::testing::read_bytes(h.path("KINGS.DAT"));
    for (int b = 0; b < 4; ++b) raw[files::DataHeader::off_record_count + b] = static_cast<std::uint8_t>(n >> (8 * b));
    files::testing::write_bytes(h.path("KINGS.DAT"), raw);
  };
  OrderOfWork order{{h.path("KINGS"), h.path("OLDDATA.DAT"), &cen, &cnw}};
  struct Case {
    std::uint32_t header_count;
    int code;
    std::size_t notes;
  };
  // The file holds four records. A count of 3 leaves one record beyond the header, which is
  // accepted with a note; a count of 2 leaves two and halts with 36. A count of 5 promises a
  // record the file does not hold, and even that one missing record halts with 36.
  for (Case c : {Case{4, 0, 0}, Case{3, 0, 1}, Case{2, 36, 0}, Case{5, 36, 0}}) {
    count(c.header_count);
    // A new Prechecks for each count, so that notes() holds only what this pass added.
    Prechecks checks(*h.engine);
    RunState state = work_out_state(h.platform->files, order, false);
    Finding found = checks.files(order, state, {});
    EXPECT_EQ(found.code, c.code) << c.header_count;
    if (c.code) {
      EXPECT_EQ(found.text, h.path("KINGS.DAT"));
    }
    EXPECT_EQ(checks.notes().size(), c.notes) << c.header_count;
  }
}

// An unfinished transaction beside a file of the run: rolled back before the
// checks where the run may change files, only noted where it may not (a tool
// that looks); with its main log gone, the file's checks halt with 59.
TEST(Prechecks, TransactionLogsBesideTheFilesOfTheRun) {
  Harness h;
  files::FileDecl cen = CEN(), cnw = CNW();
  auto* f = h.file(cen, "KINGS");
  h.engine->CREATE(*f);
  // Each call starts again at 'a': append(2) writes records of 'a' and 'b', and the later
  // append(1) adds a third record of 'a'.
  auto append = [&](int n) {
    for (int i = 0; i < n; ++i) {
      std::fill(f->record.begin(), f->record.end(), 'a' + i);
      h.engine->APPEND(*f);
    }
  };
  append(2);
  h.engine->CLOSE(*f);
  // The two images are the file with two records and with three. The log is built from them to
  // lead from the second back to the first, so no transaction has to be run and broken off.
  const files::testing::Bytes before = files::testing::read_bytes(h.path("KINGS.DAT"));
  h.engine->OPEN(*f);
  append(1);
  h.engine->CLOSE(*f);
  const files::testing::Bytes after = files::testing::in_use(files::testing::read_bytes(h.path("KINGS.DAT")));
  const files::testing::Bytes log = files::testing::FileLog("C:\\KT\\TRANS.TLG").undoing(before, after, 1).bytes;
  const files::testing::Bytes main = files::testing::main_log({{1, 0, "C:\\KT\\KINGS.DAT"}});
  OrderOfWork order{{h.path("KINGS"), h.path("OLDDATA.DAT"), &cen, &cnw}};
  const std::vector<std::string> names{h.path("KINGS"), h.path("OLDDATA.DAT")};
  // Puts the data file, its log and the main log back as a stop would leave them. It has to run
  // again after a block that rolls back, because that block changes the first and deletes the
  // other two.
  auto leave = [&] {
    files::testing::write_bytes(h.path("KINGS.DAT"), after);
    files::testing::write_bytes(h.path("KINGS.LOG"), log);
    files::testing::write_bytes(h.path("TRANS.TLG"), main);
  };

  leave();
  {
    // Default options do not roll back. The pending transaction gives a note and no finding, and
    // the files stay byte for byte the same, so the next block can use them without another
    // leave().
    Prechecks checks(*h.engine);
    EXPECT_FALSE(checks.transactions(names, {}));
    EXPECT_EQ(checks.notes().size(), 1u);
    EXPECT_TRUE(checks.rolled_back().empty());
    EXPECT_EQ(files::testing::read_bytes(h.path("KINGS.DAT")), after);
    EXPECT_EQ(files::testing::read_bytes(h.path("KINGS.LOG")), log);
  }
  {
    CheckOptions options;
    options.roll_back = true;
    Prechecks checks(*h.engine);
    EXPECT_FALSE(checks.transactions(names, options));
    EXPECT_EQ(checks.rolled_back(), std::vector<std::string>{h.path("KINGS.LOG")});
    EXPECT_EQ(files::testing::read_bytes(h.path("KINGS.DAT")), before);
    EXPECT_FALSE(files::testing::exists(h.path("KINGS.LOG")));
    EXPECT_FALSE(files::testing::exists(h.path("TRANS.TLG")));
    // The state is worked out only after the rollback, because it reads the data file that the
    // rollback rewrites.
    RunState state = work_out_state(h.platform->files, order, false);
    EXPECT_FALSE(checks.files(order, state, options));
  }
  leave();
  std::filesystem::remove(h.path("TRANS.TLG"));
  {
    CheckOptions options;
    options.roll_back = true;
    Prechecks checks(*h.engine);
    // Without the main log nothing is rolled back, and transactions() still returns no finding.
    // The halt comes from files(), so a caller has to run both. The data file must come through
    // unchanged, as the last check of this block shows.
    EXPECT_FALSE(checks.transactions(names, options));
    RunState state = work_out_state(h.platform->files, order, false);
    Finding found = checks.files(order, state, options);
    EXPECT_EQ(found.code, 59);
    EXPECT_EQ(found.text, h.path("KINGS.LOG"));
    EXPECT_NE(found.cause.find("KINGS.LOG is the log of an unfinished transaction on KINGS.DAT"), std::string::npos)
        << found.cause;
    EXPECT_EQ(files::testing::read_bytes(h.path("KINGS.DAT")), after);
  }
}

}  // namespace
}  // namespace kt::converters
