// The state of an order of work worked out from the files on disk: each
// stage a stopped run can leave, and what fits no stage.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "converters/common/declarations_census.h"
#include "converters/common/declarations_profile.h"
#include "converters/common/run_state.h"
#include "tests/files/harness.h"

namespace kt::converters {
namespace {

using files::testing::Harness;

// A harness with an order of PROFILE.DAT and some census files; the tests put files on disk and
// ask for the state. The order points into this object's declarations, so a Rig must stay where it
// was built.
struct Rig {
  Harness h;
  files::FileDecl pfs = PFS(), pfd = PFD(), cen = CEN(), cnw = CNW();
  OrderOfWork order;

  Rig(std::vector<std::string> census = {"A", "B"}) {
    order.push_back({h.path("PROFILE.DAT"), h.path("OLDPRO.DAT"), &pfs, &pfd});
    for (const auto& c : census) order.push_back({h.path(c), h.path("OLDDATA.DAT"), &cen, &cnw});
  }
  // The file is empty: the state depends on which files exist and on their layout, so no records
  // are needed. A name without an extension becomes a .DAT file.
  void make(const files::FileDecl& d, const std::string& name) {
    auto* f = h.file(d, name);
    h.engine->CREATE(*f);
    ASSERT_EQ(h.core->error_code(), 0) << name;
    h.engine->CLOSE(*f);
  }
  // The start of the name picks the layout: PROFILE and OLDPRO get the profile's old declaration,
  // any other name the census one. new_at chooses the same way among the new declarations.
  void old_at(const std::string& name) { make(name.rfind("PROFILE", 0) == 0 || name.rfind("OLDPRO", 0) == 0 ? pfs : cen, name); }
  void new_at(const std::string& name) { make(name.rfind("PROFILE", 0) == 0 || name.rfind("OLDPRO", 0) == 0 ? pfd : cnw, name); }
  // PROFILE.DAT is the program's own file; the census files are listed.
  RunState state(bool skip = false) { return work_out_state(h.platform->files, order, skip, 1); }
};

std::vector<Step> steps(const RunState& s) {
  std::vector<Step> out;
  for (const auto& f : s.files) out.push_back(f.step);
  return out;
}

// want has one step for each entry of the order, in its sequence. in_progress is the index of the
// entry a rerun has to take up first, or nullopt where no run was under way.
struct Case {
  const char* label;
  std::function<void(Rig&)> setup;
  std::vector<Step> want;
  std::optional<std::size_t> in_progress;
  bool skip_missing = false;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class RunStateCases : public ::testing::TestWithParam<Case> {};

TEST_P(RunStateCases, Steps) {
  const Case& c = GetParam();
  Rig rig;
  c.setup(rig);
  RunState s = rig.state(c.skip_missing);
  EXPECT_FALSE(s.refused()) << s.refusal_reason;
  EXPECT_EQ(steps(s), c.want);
  EXPECT_EQ(s.in_progress, c.in_progress);
}

using S = Step;
// With A and B both in place, a leftover OLDDATA belongs to neither and changes nothing. Where A
// is missing, the same file is A's data moved aside, and where A is new beside it, A is converted
// again from it. The last converted file before unconverted ones, or at the end, gets
// finish_removal rather than converted, because the files cannot show whether its leftovers were
// all deleted. That is why "all_converted" still has entry 2 in progress.
INSTANTIATE_TEST_SUITE_P(
    Stages, RunStateCases,
    ::testing::Values(
        Case{"fresh", [](Rig& r) { r.old_at("PROFILE.DAT"), r.old_at("A"), r.old_at("B"); },
             {S::convert, S::convert, S::convert}, std::nullopt},
        Case{"leftover_temporary_file",
             [](Rig& r) { r.old_at("PROFILE.DAT"), r.old_at("A"), r.old_at("B"), r.old_at("OLDDATA"); },
             {S::convert, S::convert, S::convert}, std::nullopt},
        Case{"profile_moved_aside", [](Rig& r) { r.old_at("OLDPRO.DAT"), r.old_at("A"), r.old_at("B"); },
             {S::finish_rename, S::convert, S::convert}, 0},
        Case{"both_profiles_moved_aside",
             [](Rig& r) { r.old_at("OLDPRO.DAT"), r.old_at("OLDDATA"), r.old_at("B"); },
             {S::finish_rename, S::finish_rename, S::convert}, 1},
        Case{"census_data_moved_aside",
             [](Rig& r) {
               // Makes A in full and then renames its data file alone, so anything else CREATE
               // made under the name A stays behind, as in a stop halfway through the renaming.
               r.new_at("PROFILE.DAT"), r.old_at("A"), r.old_at("B");
               std::filesystem::rename(r.h.path("A.DAT"), r.h.path("OLDDATA.DAT"));
             },
             {S::converted, S::finish_rename, S::convert}, 1},
        Case{"new_file_begun", [](Rig& r) { r.new_at("PROFILE.DAT"), r.new_at("A"), r.old_at("OLDDATA"), r.old_at("B"); },
             {S::converted, S::convert_again, S::convert}, 1},
        Case{"new_file_cut_short",
             [](Rig& r) {
               r.new_at("PROFILE.DAT"), r.old_at("OLDDATA"), r.old_at("B");
               // Three bytes cannot hold a header. Since OLDDATA.DAT stands beside it in the old
               // layout, the stump is taken for a new file barely begun and A is converted again,
               // not refused.
               files::testing::write_bytes(r.h.path("A.DAT"), {0x43, 0x33, 0});
             },
             {S::converted, S::convert_again, S::convert}, 1},
        Case{"removal_cut_short",
             [](Rig& r) {
               r.new_at("PROFILE.DAT"), r.new_at("A"), r.old_at("OLDDATA"), r.old_at("B");
               // Only the temporary data file is removed, as if the deletion had stopped after it.
               // The old records are gone for good, so A must count as converted and only the
               // removal is left to finish.
               std::filesystem::remove(r.h.path("OLDDATA.DAT"));
             },
             {S::converted, S::finish_removal, S::convert}, 1},
        Case{"all_converted", [](Rig& r) { r.new_at("PROFILE.DAT"), r.new_at("A"), r.new_at("B"); },
             {S::converted, S::converted, S::finish_removal}, 2},
        Case{"gone_file", [](Rig& r) { r.old_at("PROFILE.DAT"), r.old_at("B"); },
             {S::convert, S::missing, S::convert}, std::nullopt},
        Case{"gone_file_skipped", [](Rig& r) { r.new_at("PROFILE.DAT"), r.old_at("B"); },
             {S::finish_removal, S::skip, S::convert}, 0, true},
        // A file a run with --skip-missing left out, back once the run went to its end.
        Case{"skipped_file_back", [](Rig& r) { r.new_at("PROFILE.DAT"), r.old_at("A"), r.new_at("B"); },
             {S::converted, S::convert, S::finish_removal}, 2}),
    [](const auto& p) { return std::string(p.param.label); });

TEST(RunState, GoneFileBeforeTheFileInProgressIsSkipped) {
  Rig rig;
  // A was never made, while B after it is converted. With skipping on, the gap does not break the
  // sequence: A is skipped and B is the one to finish.
  rig.new_at("PROFILE.DAT");
  rig.new_at("B");
  RunState s = rig.state(true);
  EXPECT_EQ(steps(s), (std::vector<Step>{S::converted, S::skip, S::finish_removal}));
}

struct Refusal {
  const char* label;
  std::function<void(Rig&)> setup;
  const char* named;  // a file the refusal names
  bool skip_missing = false;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.label; }

class RefusedStates : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedStates, NamesTheFiles) {
  const Refusal& c = GetParam();
  // Three census files instead of two, so that a file can be gone or unconverted between two
  // others.
  Rig rig({"A", "X", "B"});
  c.setup(rig);
  RunState s = rig.state(c.skip_missing);
  ASSERT_TRUE(s.refused());
  EXPECT_EQ(s.refusal_code, 47);
  EXPECT_NE(s.refusal_names.find(c.named), std::string::npos) << s.refusal_names;
  // A refused state must not pass for a finished one either.
  EXPECT_FALSE(s.all_converted());
}

// Entries are converted in sequence, so an old PROFILE.DAT before a new A fits no stage, nor does
// an OLDPRO.DAT still there when the later A is converted. A temporary file must be in the old
// layout, so a new one under that name is refused, as is an A.DAT made with the profile's
// declaration. In the last case X is gone and OLDDATA.DAT could hold the data of A or of X.
INSTANTIATE_TEST_SUITE_P(
    NeverGuesses, RefusedStates,
    ::testing::Values(
        Refusal{"converted_after_unconverted",
                [](Rig& r) { r.old_at("PROFILE.DAT"), r.new_at("A"), r.old_at("X"), r.old_at("B"); }, "PROFILE.DAT"},
        Refusal{"temporary_of_the_new_layout",
                [](Rig& r) { r.new_at("PROFILE.DAT"), r.new_at("A"), r.new_at("OLDDATA"), r.old_at("X"), r.old_at("B"); },
                "OLDDATA.DAT"},
        Refusal{"file_of_neither_layout",
                [](Rig& r) { r.new_at("PROFILE.DAT"), r.make(r.pfs, "A"), r.old_at("X"), r.old_at("B"); }, "A.DAT"},
        Refusal{"converted_profile_with_its_temporary_file",
                [](Rig& r) { r.new_at("PROFILE.DAT"), r.old_at("OLDPRO"), r.new_at("A"), r.old_at("X"), r.old_at("B"); },
                "OLDPRO.DAT"},
        // Skipping gone files, a temporary file after a converted one may
        // belong to either: the file before was cut short, or the gone one
        // was moved aside.
        Refusal{"temporary_file_of_either",
                [](Rig& r) { r.new_at("PROFILE.DAT"), r.new_at("A"), r.old_at("OLDDATA"), r.old_at("B"); }, "X.DAT",
                true}),
    [](const auto& p) { return std::string(p.param.label); });

// A data file that is there but does not read is no layout at all: the state
// stops there, with the code the halt gives and the file's path, rather than
// taking it for a file of another layout and planning around it.
struct Unreadable {
  const char* label;
  platform::FileService service;
  // An errno value, or platform::short_transfer for a read that delivers less than was asked for.
  int error;
  int code;  // the halt's code
};

void PrintTo(const Unreadable& c, std::ostream* os) { *os << c.label; }

class UnreadableFiles : public ::testing::TestWithParam<Unreadable> {};

TEST_P(UnreadableFiles, StopTheStateAtTheFile) {
  const Unreadable& c = GetParam();
  Rig rig;
  rig.old_at("PROFILE.DAT");
  rig.old_at("A");
  rig.old_at("B");
  platform::FileFaults faults;
  // Set only after the three files are made, so that making them does not use up the fault. The
  // first call of the chosen service then falls on PROFILE.DAT, the first file of the order, which
  // is why its path is expected below.
  rig.h.platform->files.set_faults(&faults);
  faults.fail_call(c.service, 1, c.error);
  RunState s = rig.state();
  // Taken off before the first ASSERT, which may leave the test early: faults is destroyed before
  // rig, and the last check needs to read the files normally.
  rig.h.platform->files.set_faults(nullptr);
  ASSERT_TRUE(s.unreadable());
  EXPECT_EQ(s.unreadable_code, c.code);
  EXPECT_EQ(s.unreadable_path, rig.h.path("PROFILE.DAT"));
  // Unreadable is an outcome of its own: neither finished nor refused, so a caller has to ask for
  // it separately.
  EXPECT_FALSE(s.all_converted());
  EXPECT_FALSE(s.refused());
  EXPECT_NE(state_line(s, rig.order, "uplift67", true).find(rig.h.path("PROFILE.DAT") + " could not be read"),
            std::string::npos);
  // Once the file reads, the state is the plain one.
  EXPECT_EQ(steps(rig.state()), (std::vector<Step>{S::convert, S::convert, S::convert}));
}

// EACCES and EIO both halt with 5, whichever call they hit, while running out of file handles
// gives 4. A short read has no errno of its own and gives 36.
INSTANTIATE_TEST_SUITE_P(
    NeverPlannedAround, UnreadableFiles,
    ::testing::Values(Unreadable{"open_refused", platform::FileService::open, EACCES, 5},
                      Unreadable{"too_many_open_files", platform::FileService::open, EMFILE, 4},
                      Unreadable{"read_failed", platform::FileService::read, EIO, 5},
                      Unreadable{"length_not_known", platform::FileService::seek, EACCES, 5},
                      Unreadable{"read_cut_short", platform::FileService::read, platform::short_transfer, 36}),
    [](const auto& p) { return std::string(p.param.label); });

TEST(RunState, AFileShorterThanAHeaderIsOfNeitherLayout) {
  Rig rig;
  rig.new_at("PROFILE.DAT");
  // Five bytes that read without error, so the state is not unreadable. Unlike the stump in
  // "new_file_cut_short", there is no OLDDATA.DAT to convert again from, so A.DAT is refused.
  std::ofstream(rig.h.path("A.DAT"), std::ios::binary) << "short";
  rig.old_at("B");
  RunState s = rig.state();
  EXPECT_FALSE(s.unreadable());
  ASSERT_TRUE(s.refused());
  EXPECT_NE(s.refusal_names.find("A.DAT"), std::string::npos) << s.refusal_names;
}

TEST(RunState, StateLineSaysWhatIsConvertedAndWhatWaits) {
  Rig rig;
  rig.new_at("PROFILE.DAT");
  // A itself is not made, so this file stands for A's data moved aside, and the line names both
  // paths.
  rig.old_at("OLDDATA");
  rig.old_at("B");
  RunState s = rig.state();
  std::string line = state_line(s, rig.order, "uplift67", true);
  EXPECT_EQ(line, "State: " + rig.h.path("PROFILE.DAT") + " is converted; " + rig.h.path("A.DAT") +
                      " waits under the temporary name " + rig.h.path("OLDDATA.DAT") + "; " + rig.h.path("B.DAT") +
                      " is not converted yet. Run uplift67 again to finish.");
  // The last argument says whether anything was changed; with false the files are not listed,
  // whatever their state.
  EXPECT_EQ(state_line(s, rig.order, "uplift67", false), "State: Nothing was changed.");
}

TEST(RunState, StateLineOfAConvertedInstallation) {
  Rig rig;
  rig.new_at("PROFILE.DAT");
  rig.new_at("A");
  rig.new_at("B");
  RunState s = rig.state();
  // The files alone leave the last entry at finish_removal, as in "all_converted", so the step is
  // set by hand. With every entry converted, the line joins the names with commas and "and", and
  // no longer asks for another run.
  s.files.back().step = Step::converted;  // as after the leftovers are gone
  EXPECT_EQ(state_line(s, rig.order, "uplift67", true),
            "State: " + rig.h.path("PROFILE.DAT") + ", " + rig.h.path("A.DAT") + " and " + rig.h.path("B.DAT") +
                " are converted.");
}

}  // namespace
}  // namespace kt::converters
