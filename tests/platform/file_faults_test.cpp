// Faults injected into the file services, and the critical-error handler they
// ask: retry repeats the request from where it began, other answers let the
// failure stand, and a close is never offered.
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_files.h"
#include "tests/platform/dos_files_fixture.h"

namespace kt::platform {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Joins a DosFiles working on real files in a fresh directory to a table of faults and to a
// handler that records what it is asked. A test sets a fault, makes a request and then checks
// three things: the result, the error recorded, and the questions in `asked`. A test that needs
// the handler to do more, such as clearing the fault, installs its own in place of this one.
struct FileFaultsTest : ::testing::Test {
  TempDir dir;
  DosFiles files;
  FileFaults faults;
  std::vector<CriticalError> asked;
  std::vector<CriticalAnswer> answers;  // given in turn; then ignore

  void SetUp() override {
    files.set_faults(&faults);
    files.set_critical_error_handler([this](const CriticalError& e) {
      // Recorded before the answer is chosen, so the size is the number of this question: the
      // first takes answers[0], and a question beyond the end of the list gets ignore.
      asked.push_back(e);
      if (asked.size() <= answers.size()) return answers[asked.size() - 1];
      return CriticalAnswer::ignore;
    });
  }
};

TEST(CriticalTypes, OnlyFaultsAPersonCanMend) {
  EXPECT_EQ(critical_type_of(EROFS), critical_type::write_protected);
  for (int e : {ENXIO, ENODEV, ENOMEDIUM}) EXPECT_EQ(critical_type_of(e), critical_type::not_ready) << e;
  EXPECT_EQ(critical_type_of(EIO), critical_type::general_failure);
  // These have no critical type, so a request failing with one of them returns to its caller
  // without a question. 0 stands for no error.
  for (int e : {ENOSPC, EACCES, ENOENT, EMFILE, 0}) EXPECT_FALSE(critical_type_of(e).has_value()) << e;
}

TEST_F(FileFaultsTest, TheNthCallFailsOnceWithItsErrno) {
  write_file(dir / "A.DAT", "abcdef");
  // Calls are counted from 1, so the first read passes and the second fails.
  faults.fail_call(FileService::read, 2, ENOSPC);  // no critical error: not asked
  const int h = files.open(dir / "A.DAT", mode::read | mode::deny_none);
  ASSERT_GE(h, 0);
  char buf[2];
  EXPECT_EQ(files.read(h, buf, 2), 2);
  EXPECT_EQ(files.read(h, buf, 2), -1);
  // The DOS code is a coarse one, access denied even for a full disk; last_errno keeps the exact
  // cause.
  EXPECT_EQ(files.last_error(), dos_error::access_denied);
  EXPECT_EQ(files.last_errno(), ENOSPC);
  EXPECT_EQ(files.read(h, buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "cd");  // the failed read moved nothing
  // The failed call counts as well: two that passed and one that did not.
  EXPECT_EQ(faults.calls(FileService::read), 3);
  EXPECT_TRUE(asked.empty());
}

TEST_F(FileFaultsTest, RetryRepeatsAWriteFromWhereItBeganUntilTheFaultIsGone) {
  const int h = files.create(dir / "B.DAT");
  ASSERT_GE(h, 0);
  // Puts the file position at 2 before the fault, so a retry that started again from the beginning
  // of the file would show as a wrong content at the end.
  ASSERT_EQ(files.write(h, "12", 2), 0);
  faults.fail_while(FileService::write, EROFS);
  answers = {CriticalAnswer::retry, CriticalAnswer::retry};
  // The handler clears the fault at its second question, as a person would.
  files.set_critical_error_handler([this](const CriticalError& e) {
    asked.push_back(e);
    // An error of 0 lifts the fault. The write is thus tried three times: it fails and asks, fails
    // and asks again, then goes through.
    if (asked.size() == 2) faults.fail_while(FileService::write, 0);
    return CriticalAnswer::retry;
  });
  EXPECT_EQ(files.write(h, "345", 3), 0);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].type, critical_type::write_protected);
  EXPECT_TRUE(asked[0].write);
  EXPECT_TRUE(asked[0].disk);
  // Drives count from 0 for A:, which makes C: number 2.
  EXPECT_EQ(asked[0].drive, 2);  // C:
  EXPECT_EQ(asked[0].path, files.qualify(dir / "B.DAT"));
  EXPECT_EQ(files.close(h), 0);
  EXPECT_EQ(read_file(dir / "B.DAT"), "12345");
}

TEST_F(FileFaultsTest, OpensCreatesAndReadsAskToo) {
  write_file(dir / "C.DAT", "xyz");
  struct Case {
    FileService service;
    int err;
    int type;
    bool write;
  };
  const Case cases[] = {
      {FileService::open, ENXIO, critical_type::not_ready, false},
      {FileService::create, EROFS, critical_type::write_protected, true},
      {FileService::read, EIO, critical_type::general_failure, false},
  };
  for (const auto& c : cases) {
    asked.clear();
    // One retry is enough, because fail_call strikes a single call and the repeated request is a
    // later one.
    answers = {CriticalAnswer::retry};  // once; the n-th call fault is gone then
    faults.clear();
    faults.fail_call(c.service, 1, c.err);
    int h = -1;
    if (c.service == FileService::create) {
      h = files.create(dir / "D.DAT");
    } else {
      h = files.open(dir / "C.DAT", mode::read | mode::deny_none);
      // The open before it has to succeed here, as the fault is set on the read alone.
      if (c.service == FileService::read) {
        char buf[3];
        EXPECT_EQ(files.read(h, buf, 3), 3);
        EXPECT_EQ(std::string(buf, 3), "xyz");
      }
    }
    EXPECT_GE(h, 0);
    // Exactly one question shows that the retry went through and that no other step of the request
    // asked.
    ASSERT_EQ(asked.size(), 1u) << static_cast<int>(c.service);
    EXPECT_EQ(asked[0].type, c.type);
    // Tells the handler whether the request would have changed the disk: true for a create, false
    // for this open and for the read.
    EXPECT_EQ(asked[0].write, c.write);
    files.close(h);
  }
}

TEST_F(FileFaultsTest, AnswersOtherThanRetryLetTheFailureStand) {
  write_file(dir / "E.DAT", "e");
  // EIO does have a critical type, so the question is asked; after ignore the open is not tried
  // again and returns -1.
  answers = {CriticalAnswer::ignore};
  faults.fail_call(FileService::open, 1, EIO);
  EXPECT_EQ(files.open(dir / "E.DAT", mode::read | mode::deny_none), -1);
  EXPECT_EQ(files.last_error(), dos_error::access_denied);
  EXPECT_EQ(asked.size(), 1u);
}

TEST_F(FileFaultsTest, AFailedFlushAtCloseIsNeverRetried) {
  const int h = files.create(dir / "F.DAT");
  ASSERT_EQ(files.write(h, "f", 1), 0);
  // EIO is an error that the other services do ask about, so the empty `asked` below is due to the
  // service being a close and not to the code.
  faults.fail_call(FileService::close, 1, EIO);
  EXPECT_EQ(files.close(h), -1);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(files.close(h), -1);  // the handle is gone all the same
  EXPECT_EQ(files.last_error(), dos_error::invalid_handle);
}

TEST_F(FileFaultsTest, NameServicesFailOnDemand) {
  write_file(dir / "G.DAT", "g");
  // No answers are set in this test, so the question about the rename gets ignore.
  faults.fail_call(FileService::rename, 1, EROFS);
  faults.fail_call(FileService::remove, 1, EACCES);
  EXPECT_EQ(files.rename(dir / "G.DAT", dir / "H.DAT"), -1);
  EXPECT_EQ(files.remove(dir / "G.DAT"), -1);
  // Succeeds because the fault was for the first rename only, and because neither failed request
  // had touched G.DAT.
  EXPECT_EQ(files.rename(dir / "G.DAT", dir / "H.DAT"), 0);
  // The write-protected rename was asked about (and ignored); the refused
  // delete is no failure a person can mend.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].type, critical_type::write_protected);
}

// Delete, rename, the attributes and the check of a directory ask as a
// create does: retry after the fault is gone carries the request out.
TEST_F(FileFaultsTest, NameServicesAskTooAndRetryCarriesThemOut) {
  struct Case {
    const char* name;
    FileService service;
    int err;
    int type;
    bool write;
    // Returns true only if the request reported success and, where it is checked, the files show
    // the effect, so a retry that merely returned success would not pass.
    std::function<bool(DosFiles&, const std::filesystem::path&)> request;  // true when it did its work
  };
  const Case cases[] = {
      {"rename", FileService::rename, EROFS, critical_type::write_protected, true,
       [](DosFiles& f, const std::filesystem::path& d) {
         return f.rename(d / "K.DAT", d / "L.DAT") == 0 && !std::filesystem::exists(d / "K.DAT") &&
                std::filesystem::exists(d / "L.DAT");
       }},
      {"rename replacing", FileService::rename, EIO, critical_type::general_failure, true,
       [](DosFiles& f, const std::filesystem::path& d) {
         // Written by the test's own helper and not through `files`, so the fault cannot strike
         // it. The content "k" afterwards proves that K.DAT took the place of the old file.
         write_file(d / "M.DAT", "old");
         return f.rename_replacing(d / "K.DAT", d / "M.DAT") == 0 && read_file(d / "M.DAT") == "k";
       }},
      {"remove", FileService::remove, EROFS, critical_type::write_protected, true,
       [](DosFiles& f, const std::filesystem::path& d) {
         return f.remove(d / "K.DAT") == 0 && !std::filesystem::exists(d / "K.DAT");
       }},
      {"remove on a failing disk", FileService::remove, EIO, critical_type::general_failure, true,
       [](DosFiles& f, const std::filesystem::path& d) { return f.remove(d / "K.DAT") == 0; }},
      {"set attributes", FileService::attributes, EROFS, critical_type::write_protected, true,
       [](DosFiles& f, const std::filesystem::path& d) {
         // Reading the attributes back uses the same faulted service; it works without a second
         // question because the handler has lifted the fault by then.
         return f.set_attributes(d / "K.DAT", attr::read_only) == 0 &&
                (f.get_attributes(d / "K.DAT") & attr::read_only) != 0;
       }},
      {"get attributes", FileService::attributes, EIO, critical_type::general_failure, false,
       [](DosFiles& f, const std::filesystem::path& d) { return f.get_attributes(d / "K.DAT") == attr::archive; }},
      {"directory", FileService::directory, EROFS, critical_type::write_protected, true,
       [](DosFiles& f, const std::filesystem::path& d) { return f.directory_writable(d); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from the same state. K.DAT may have been renamed, deleted or left read-only
    // by the case before, and a read-only file could refuse the write that follows.
    for (const char* n : {"K.DAT", "L.DAT", "M.DAT"}) std::filesystem::remove(dir / n);
    write_file(dir / "K.DAT", "k");
    asked.clear();
    faults.clear();
    // Unlike fail_call, this fault stays until it is lifted, so a retry can succeed only if the
    // handler has acted first.
    faults.fail_while(c.service, c.err);
    // The person puts the fault right, then answers Retry.
    files.set_critical_error_handler([&](const CriticalError& e) {
      asked.push_back(e);
      // Has to happen before the answer is returned, since the request is repeated after it.
      faults.fail_while(c.service, 0);
      return CriticalAnswer::retry;
    });
    EXPECT_TRUE(c.request(files, dir.path()));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].type, c.type);
    EXPECT_EQ(asked[0].write, c.write);
    // The handler is given the system's own error as well as the critical type derived from it.
    EXPECT_EQ(asked[0].err_no, c.err);
    EXPECT_FALSE(asked[0].path.empty());
  }
}

// Abort (any answer but retry) lets the failure stand, recorded with what
// the system said, so the halt after it names the real failure.
TEST_F(FileFaultsTest, ANameServiceAnsweredOtherwiseFailsWithWhatTheSystemSaid) {
  write_file(dir / "N.DAT", "n");
  faults.fail_while(FileService::remove, EROFS);
  // Covers the first question only. The one for the directory further down is the second, past the
  // end of the list, and gets ignore; the outcome is the same.
  answers = {CriticalAnswer::abort};
  EXPECT_EQ(files.remove(dir / "N.DAT"), -1);
  EXPECT_EQ(files.last_error(), dos_error::access_denied);
  EXPECT_EQ(files.last_failure().os_error, EROFS);
  // One question although the fault is still in place: the request was not repeated after abort.
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(dir / "N.DAT"));
  faults.clear();
  // directory_writable can only answer false, so the reason has to be taken from last_failure.
  faults.fail_while(FileService::directory, EROFS);
  EXPECT_FALSE(files.directory_writable(dir.path()));
  EXPECT_EQ(files.last_failure().os_error, EROFS);
  EXPECT_EQ(files.last_error(), dos_error::access_denied);
}

// A short transfer: a read gives half of what was asked without an error; a
// write writes half and fails as a short write (5). Each injected fault is
// noted with its call and the file's full path.
TEST_F(FileFaultsTest, ShortReadsAndWritesAndTheFaultsNoted) {
  write_file(dir / "S.DAT", "0123456789");
  // Three services fail at different calls, so the counts must be kept apart for each service: the
  // first read, the first write and the second seek.
  faults.fail_call(FileService::read, 1, short_transfer);
  faults.fail_call(FileService::write, 1, short_transfer);
  faults.fail_call(FileService::seek, 2, EIO);
  const int h = files.open(dir / "S.DAT", mode::read_write | mode::deny_write);
  ASSERT_GE(h, 0);
  char buf[8];
  EXPECT_EQ(files.read(h, buf, 8), 4);
  EXPECT_EQ(files.last_error(), 0);
  EXPECT_EQ(std::string(buf, 4), "0123");
  // The short read left the position at 4, so this goes back to the start. It is the first seek
  // and passes; the one after the write is the second and fails.
  EXPECT_EQ(files.seek(h, 0, SeekOrigin::start), 0);
  // Half of six bytes is three: "abc" does reach the file, over "012", although the call returns
  // -1. That is why the file ends as "abc3456789".
  EXPECT_EQ(files.write(h, "abcdef", 6), -1);
  EXPECT_EQ(files.last_error(), dos_error::access_denied);
  EXPECT_EQ(files.seek(h, 0, SeekOrigin::start), -1);
  ASSERT_EQ(files.close(h), 0);
  EXPECT_EQ(read_file(dir / "S.DAT"), "abc3456789");
  ASSERT_EQ(faults.injected().size(), 3u);
  const std::string path = files.qualify(dir / "S.DAT");
  EXPECT_EQ(faults.injected()[0].service, FileService::read);
  EXPECT_EQ(faults.injected()[1].service, FileService::write);
  EXPECT_EQ(faults.injected()[2].service, FileService::seek);
  // The number is that of the call within its own service, not its place in the list of faults.
  EXPECT_EQ(faults.injected()[2].call, 2);
  for (const auto& f : faults.injected()) EXPECT_EQ(f.path, path);
}

}  // namespace
}  // namespace kt::platform

namespace kt::platform {
namespace {

// A spec is a list of faults parted by semicolons, each a service, a condition and an error name
// parted by colons. The condition is a call number or while= with a path. `next` stands for one
// call of a service and gives the error to inject, or 0 for none.
TEST(FileFaultsSpec, CallsAndFlagFiles) {
  TempDir dir;
  auto faults = FileFaults::from_spec("write:3:EROFS;open:while=" + (dir / "flag") + ":EIO");
  ASSERT_TRUE(faults.has_value());
  EXPECT_EQ(faults->next(FileService::write), 0);
  EXPECT_EQ(faults->next(FileService::write), 0);
  EXPECT_EQ(faults->next(FileService::write), EROFS);
  EXPECT_EQ(faults->next(FileService::write), 0);
  // The first open, made while the flag file does not exist yet. The path is looked at anew on
  // each call, so creating the file turns the fault on and deleting it turns the fault off.
  EXPECT_EQ(faults->next(FileService::open), 0);
  write_file(dir / "flag", "");
  EXPECT_EQ(faults->next(FileService::open), EIO);
  std::remove((dir / "flag").c_str());
  EXPECT_EQ(faults->next(FileService::open), 0);
  EXPECT_EQ(FileFaults::from_spec("read:2:SHORT")->next(FileService::read), 0);
  // In turn: parts missing, a call number of 0 where counting starts at 1, a number that is none,
  // an unknown service, an unknown error name, a number left out, and a short transfer for an
  // open, which transfers nothing.
  for (const char* bad : {"write", "write:0:EROFS", "write:x:EROFS", "flush:1:EIO", "read:1:EWHAT", "read::EIO",
                          "open:1:SHORT"})
    EXPECT_FALSE(FileFaults::from_spec(bad).has_value()) << bad;
  EXPECT_TRUE(FileFaults::from_spec("").has_value());
}

}  // namespace
}  // namespace kt::platform
