// DOS failures during record I/O and at CLOSE: the halt carries the DOS
// error and names the file; a written file that cannot be closed is never
// taken as saved, on the exit path neither.
#include <gtest/gtest.h>

#include "converters/common/declarations_profile.h"
#include "tests/files/harness.h"

namespace kt::files {
namespace {

using testing::Harness;
using testing::halt_of;

// The data file's DOS handle is closed behind the engine's back, so that the
// next service on it fails with 6 "INVALID HANDLE".
void lose_handle(Harness& h, FileVar& f) { h.core->dos().close(f.fcb.handle); }

TEST(RecordIoFailure, HaltsWithTheDosErrorAndThePathWithTheExtendedError) {
  Harness h;
  auto f = h.file(converters::PFD(), "PROFILE");
  h.engine->CREATE(*f);
  lose_handle(h, *f);
  testing::Halt halt = halt_of([&] { h.engine->ADD(*f); });
  EXPECT_EQ(halt.code, 6);
  EXPECT_EQ(halt.text, h.path("PROFILE.DAT") + " :6");
}

TEST(CloseFailure, OfAWrittenFileHaltsNamingIt) {
  Harness h;
  auto f = h.file(converters::PFD(), "PROFILE");
  h.engine->CREATE(*f);
  h.engine->ADD(*f);
  lose_handle(h, *f);
  testing::Halt halt = halt_of([&] { h.engine->CLOSE(*f); });
  EXPECT_EQ(halt.code, 6);
  EXPECT_EQ(halt.text, h.path("PROFILE.DAT") + " :6");
  EXPECT_FALSE(f->fcb.is_open());
  EXPECT_TRUE(h.engine->table().entries().empty());
}

TEST(CloseFailure, OfAFileThatWasOnlyReadIsIgnored) {
  Harness h;
  auto f = h.file(converters::PFD(), "PROFILE");
  h.engine->CREATE(*f);
  h.engine->CLOSE(*f);
  h.engine->OPEN(*f);
  lose_handle(h, *f);
  h.engine->CLOSE(*f);
  EXPECT_EQ(h.core->error_code(), 0);
  EXPECT_FALSE(f->fcb.is_open());
}

TEST(CloseFailure, OnTheExitPathIsPrintedAndTheExitCodeBecomes255) {
  Harness h;
  auto a = h.file(converters::PFD(), "PROFILE");
  auto b = h.file(converters::PRD(), "DATAPRO");
  h.engine->CREATE(*a);
  h.engine->CREATE(*b);
  h.engine->ADD(*a);
  lose_handle(h, *a);
  ::testing::internal::CaptureStderr();
  int code = h.core->run_exit_path(0);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 255);
  EXPECT_NE(err.find(h.path("PROFILE.DAT") + " :6"), std::string::npos) << err;
  EXPECT_TRUE(h.engine->table().entries().empty());
  EXPECT_FALSE(b->fcb.is_open());
}

TEST(CloseAll, ClosesEveryFileAtTheEnd) {
  Harness h;
  auto a = h.file(converters::PFD(), "PROFILE");
  auto b = h.file(converters::PRD(), "DATAPRO");
  h.engine->CREATE(*a);
  h.engine->CREATE(*b);
  EXPECT_EQ(h.engine->table().entries().size(), 4u);
  EXPECT_EQ(h.core->run_exit_path(0), 0);
  EXPECT_TRUE(h.engine->table().entries().empty());
  EXPECT_FALSE(a->fcb.is_open());
  EXPECT_FALSE(b->keys[1].open);
}

}  // namespace
}  // namespace kt::files
