// The run record: its text, kept on disk whole, and the state a rerun works
// out from it and the files, refusing whatever does not fit it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "converters/common/declarations_census.h"
#include "converters/common/declarations_profile.h"
#include "converters/common/run_record.h"
#include "tests/files/harness.h"

namespace kt::converters {
namespace {

using files::testing::Harness;

// One entry for each value of Progress. The second has a name with a blank and a byte above 0x7F,
// which the text form must escape, and is the only one with an identity.
RunRecord sample() {
  RunRecord r;
  r.program = "uplift60";
  r.answer = "YES";
  r.files = {{"KINGS.DAT", "KTTEMP.DAT", Progress::done, std::nullopt},
             {"M\x9aLLER 1.DAT", "KTTEMP.DAT", Progress::begun, FileIdentity{12, 2, 283, 82550, 5574178, 4096, 77}},
             {"ERIE.DAT", "KTTEMP.DAT", Progress::todo, std::nullopt},
             {"GONE.DAT", "KTTEMP.DAT", Progress::skipped, std::nullopt}};
  return r;
}

TEST(RunRecordText, ReadsBackWhatItWrites) {
  const RunRecord r = sample();
  const std::string text = r.format();
  // Blanks separate the fields of a line, so a blank in a name is written as %20 and the byte 0x9A
  // as %9A. The seven numbers of the identity follow in their order, joined by slashes.
  EXPECT_NE(text.find("file M%9ALLER%201.DAT KTTEMP.DAT begun 12/2/283/82550/5574178/4096/77\n"), std::string::npos)
      << text;
  auto back = RunRecord::parse(text);
  ASSERT_TRUE(back);
  // Comparing the two texts covers whatever format() writes, in all four entries at once.
  EXPECT_EQ(back->format(), text);
  EXPECT_EQ(back->files[1].name, "M\x9aLLER 1.DAT");
  // begun() gives the index of the entry that was under way, here the second.
  EXPECT_EQ(back->begun(), 1u);
}

TEST(RunRecordText, RefusesWhatIsNotARecordOfThisFormat) {
  const std::string good = sample().format();
  // The first four texts are wrong in their opening lines: nothing at all, another format number,
  // no format line, no program line. The rest add one bad line to a good record, which must be
  // enough to refuse it whole: an unknown progress word, an identity of three numbers instead of
  // seven, a % without two hex digits after it (at the end of the name, and before a dot), and an
  // unknown kind of line.
  for (const std::string& bad :
       {std::string(), std::string("uplift-run 2\nprogram uplift67\nanswer -\n"), std::string("program uplift67\n"),
        std::string("uplift-run 1\nanswer -\n"), good + "file A.DAT OLDDATA.DAT halfway -\n",
        good + "file A.DAT OLDDATA.DAT begun 1/2/3\n", good + "file A%4 OLDDATA.DAT todo -\n",
        good + "file A%4.DAT OLDDATA.DAT todo -\n",
        good + "something else\n"})
    EXPECT_FALSE(RunRecord::parse(bad)) << bad;
}

TEST(RunRecordFile, WrittenWholeReadAndRemoved) {
  Harness h;
  // No record at all is an ordinary answer, told by present being false.
  EXPECT_FALSE(read_run_record(h.dir).present);
  ASSERT_EQ(write_run_record(h.dir, sample()), 0);
  // A draft a stop left is replaced, never followed.
  std::filesystem::create_symlink("/dev/null", h.path(run_record_draft));
  // Differs from the record already on disk, so the comparison below can only succeed if the
  // second write really replaced the first.
  RunRecord next = sample();
  next.files[1].progress = Progress::done;
  ASSERT_EQ(write_run_record(h.dir, next), 0);
  EXPECT_FALSE(std::filesystem::exists(h.path(run_record_draft)));
  RecordFound found = read_run_record(h.dir);
  // present says that something stands under the record's name, record that it could be parsed.
  // Both are needed before the contents may be used.
  ASSERT_TRUE(found.present && found.record) << found.problem;
  EXPECT_EQ(found.record->format(), next.format());
  EXPECT_EQ(remove_run_record(h.dir), 0);
  EXPECT_FALSE(std::filesystem::exists(h.path(run_record_name)));
}

TEST(RunRecordFile, ARecordThatIsNoRegularFileOrDoesNotReadIsSaidSo) {
  Harness h;
  // The link itself has to be refused, whatever it points to.
  std::filesystem::create_symlink("/etc/hostname", h.path(run_record_name));
  RecordFound found = read_run_record(h.dir);
  EXPECT_TRUE(found.present);
  EXPECT_FALSE(found.record);
  EXPECT_NE(found.problem.find("not a regular file"), std::string::npos);
  std::filesystem::remove(h.path(run_record_name));
  // Opening a FIFO for reading normally blocks until a writer comes, so the reader must find out
  // what kind of file it is without waiting on it.
  ASSERT_EQ(::mkfifo(h.path(run_record_name).c_str(), 0644), 0);
  EXPECT_NE(read_run_record(h.dir).problem.find("not a regular file"), std::string::npos);  // and no hang
  // The FIFO has to go first: opening it for writing would block as well, with nobody reading.
  std::filesystem::remove(h.path(run_record_name));
  // The stream is a temporary, closed at the end of this statement, so the text is on disk before
  // the record is read.
  std::ofstream(h.path(run_record_name)) << "garbage\n";
  EXPECT_NE(read_run_record(h.dir).problem.find("not a run record"), std::string::npos);
}

// An order of PROFILE.DAT and two census files, and the files made for it.
struct Rig {
  Harness h;
  // The order keeps pointers to these declarations, so they must live as long as it does, and a
  // copied Rig would still point into the one it came from.
  files::FileDecl pfs = PFS(), pfd = PFD(), cen = CEN(), cnw = CNW();
  OrderOfWork order;
  RunOwner owner{"uplift67", "-"};
  std::vector<std::string> notes;

  Rig() {
    order.push_back({h.path("PROFILE.DAT"), h.path("OLDPRO.DAT"), &pfs, &pfd});
    // Both census files share one temporary name, so at most one of them can be moved aside at a
    // time.
    for (const char* c : {"A", "B"}) order.push_back({h.path(c), h.path("OLDDATA.DAT"), &cen, &cnw});
  }
  // Makes an empty file of the given layout. CREATE reports failure through error_code(), not by a
  // result. The ASSERT leaves only this method, so the test itself would go on.
  void make(const files::FileDecl& d, const std::string& name) {
    auto* f = h.file(d, name);
    h.engine->CREATE(*f);
    ASSERT_EQ(h.core->error_code(), 0) << name;
    h.engine->CLOSE(*f);
  }
  // progress is indexed by the order's entries and must have at least as many. A test that wants a
  // shorter record cuts it afterwards.
  RunRecord record(std::vector<Progress> progress) {
    RunRecord r;
    r.program = "uplift67";
    r.answer = "-";
    for (std::size_t i = 0; i < order.size(); ++i)
      r.files.push_back({data_name(order[i]), order[i].temporary + "", progress[i], std::nullopt});
    return r;
  }
  // The identity of a data file as a run records it.
  FileIdentity identity(const std::string& name, const files::FileDecl& d) {
    // The same declaration serves as old and new layout, since only the look at the file is wanted
    // here. The file must exist, because seen is dereferenced without a check.
    WorkItem item{name, name, &d, &d};
    Look l = look_at(h.platform->files, h.path(name), item);
    return FileIdentity::of(h.platform->files, h.path(name), *l.seen);
  }
  // Two stages, as in a rerun: the state is first worked out from the files alone, then checked
  // against the record and adjusted to it.
  RunState state(const RunRecord& r) {
    RunState looked = work_out_state(h.platform->files, order, false);
    return state_from_record(h.platform->files, r, owner, order, looked, false, notes);
  }
};

std::vector<Step> steps(const RunState& s) {
  std::vector<Step> out;
  for (const auto& f : s.files) out.push_back(f.step);
  return out;
}

TEST(StateFromRecord, FinishesWhatTheRecordSaysAndTheFilesShow) {
  Rig rig;
  rig.make(rig.pfd, "PROFILE.DAT");
  rig.make(rig.cen, "OLDDATA.DAT");
  rig.make(rig.cnw, "A.DAT");  // begun
  rig.make(rig.cen, "B.DAT");
  RunRecord r = rig.record({Progress::done, Progress::begun, Progress::todo});
  // The begun entry carries the identity of OLDDATA.DAT, which holds the old records of A. With it
  // the rerun can tell that this is the file the stopped run moved aside.
  r.files[1].identity = rig.identity("OLDDATA.DAT", rig.cen);
  RunState s = rig.state(r);
  ASSERT_FALSE(s.refused()) << s.refusal_reason;
  EXPECT_EQ(steps(s), (std::vector<Step>{Step::converted, Step::convert_again, Step::convert}));
  EXPECT_EQ(s.in_progress, 1u);
  // The record a rerun writes keeps what the stopped run recorded.
  RunRecord again = record_for(rig.h.platform->files, rig.owner, rig.order, s, r);
  EXPECT_EQ(again.files[1].progress, Progress::begun);
  EXPECT_EQ(again.files[1].identity, r.files[1].identity);
}

TEST(StateFromRecord, RefusesWhatDoesNotFitTheRecord) {
  struct Case {
    const char* label;
    std::vector<Progress> progress;
    RunOwner owner;
    bool other_temporary;  // OLDDATA.DAT is not the file the record names
    bool put_back;         // A.DAT is in the old layout again beside OLDDATA.DAT
    const char* says;
  };
  for (const Case& c : std::vector<Case>{
           {"other_program", {Progress::done, Progress::begun, Progress::todo}, {"uplift60", "YES"}, false, false,
            "a run of uplift67 was stopped here"},
           {"other_temporary", {Progress::done, Progress::begun, Progress::todo}, {"uplift67", "-"}, true, false,
            "is not the old"},
           {"put_back", {Progress::done, Progress::begun, Progress::todo}, {"uplift67", "-"}, false, true,
            "put back by hand"},
           {"other_files", {Progress::done, Progress::begun}, {"uplift67", "-"}, false, false,
            "not those of the run stopped before"}}) {
    SCOPED_TRACE(c.label);
    Rig rig;
    // The record below always names uplift67 with the answer "-", so the owner alone makes the
    // "other_program" case differ.
    rig.owner = c.owner;
    rig.make(rig.pfd, "PROFILE.DAT");
    rig.make(rig.cen, "OLDDATA.DAT");
    rig.make(c.put_back ? rig.cen : rig.cnw, "A.DAT");
    rig.make(rig.cen, "B.DAT");
    RunRecord r = rig.record({Progress::done, Progress::begun, Progress::todo});
    // Cuts the record to the case's length: two entries in "other_files" against an order of
    // three. Entry 1 is still there for the lines that follow.
    r.files.resize(c.progress.size());
    r.files[1].identity = rig.identity("OLDDATA.DAT", rig.cen);
    // One number off is enough for OLDDATA.DAT no longer to be the recorded file.
    if (c.other_temporary) r.files[1].identity->records += 1;
    RunState s = rig.state(r);
    ASSERT_TRUE(s.refused());
    // All four cases share the code 47, so only the reason tells them apart.
    EXPECT_EQ(s.refusal_code, 47);
    EXPECT_NE(s.refusal_reason.find(c.says), std::string::npos) << s.refusal_reason;
  }
}

TEST(StateFromRecord, OldDataFileAFailedDeleteLeftIsDeletedOnlyWhenItIsTheOneRecorded) {
  for (bool recorded : {true, false}) {
    Rig rig;
    rig.make(rig.pfd, "PROFILE.DAT");
    rig.make(rig.pfs, "OLDPRO.DAT");
    rig.make(rig.cen, "A.DAT");
    rig.make(rig.cen, "B.DAT");
    RunRecord r = rig.record({Progress::done, Progress::todo, Progress::todo});
    // PROFILE.DAT is already converted, yet its old data still stands as OLDPRO.DAT. With the
    // identity in the record the rerun may finish deleting it; without one nothing proves whose
    // file it is, and the state is refused.
    if (recorded) r.files[0].identity = rig.identity("OLDPRO.DAT", rig.pfs);
    RunState s = rig.state(r);
    if (recorded) {
      ASSERT_FALSE(s.refused()) << s.refusal_reason;
      EXPECT_EQ(steps(s), (std::vector<Step>{Step::finish_removal, Step::convert, Step::convert}));
    } else {
      EXPECT_TRUE(s.refused());
    }
  }
}

}  // namespace
}  // namespace kt::converters
