// Data files found in use: the explicit OPEN repairs them, every other open
// waits in one-second steps with the stop prompt on Ctrl-Break; a wait that
// nobody can end ends the program; the header lock; the sharing modes by DOS
// version; a disk that fills during ADD.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>

#include "files/lock.h"
#include "harness.h"
#include "log_builder.h"
#include "platform/signals.h"

namespace kt::files {
namespace {

using testing::Bytes;
using testing::Harness;
using testing::halt_of;
using testing::read_bytes;
using testing::write_bytes;

// A clock that stands still and records every sleep; `on_sleep` runs after
// each with the count so far.
class WaitClock final : public platform::Clock {
 public:
  platform::DateTime now() const override { return {2026, 12, 22, 10, 30, 15, 50}; }
  void sleep_hundredths(int h) const override {
    if (sleeps.size() >= 100) throw std::runtime_error("waited for ever");
    sleeps.push_back(h);
    if (on_sleep) on_sleep(static_cast<int>(sleeps.size()));
  }
  mutable std::vector<int> sleeps;
  std::function<void(int)> on_sleep;
};

struct InUseRig {
  Harness h;
  WaitClock* clock;
  FileVar* file;
  std::string path;
  Bytes clean;  // the file as it was before it was marked

  // A data profile of two records, closed, then marked on disk by `mark`.
  explicit InUseRig(const std::function<void(Bytes&)>& mark) {
    auto c = std::make_unique<WaitClock>();
    clock = c.get();
    h.platform->clock = std::move(c);
    file = h.file(testing::small_decl(), "SMALL");
    h.engine->CREATE(*file);
    h.engine->ADD(*file);
    h.engine->ADD(*file);
    h.engine->CLOSE(*file);
    path = h.path("SMALL.DAT");
    clean = read_bytes(path);
    Bytes b = clean;
    mark(b);
    write_bytes(path, b);
  }
  platform::HeadlessRenderer& renderer() { return static_cast<platform::HeadlessRenderer&>(*h.platform->renderer); }
  void keys(const std::string& bytes) { static_cast<platform::ScriptedKeys&>(*h.platform->keys).push(bytes); }
  // The other program's end: it writes the header back unmarked (through a
  // handle of its own, so this program's reads see it at once).
  void other_program_ends() {
    auto& dos = h.core->dos();
    int other = dos.open(path, 0x42);
    ASSERT_GE(other, 0);
    dos.write(other, clean.data(), DataHeader::size);
    dos.close(other);
  }
};

void set_in_use(Bytes& b) { b[DataHeader::off_attributes] |= static_cast<std::uint8_t>(fattr::in_use); }
void set_recovery(Bytes& b) { b[DataHeader::off_recovery + 1] = 0x12; }

struct Mark {
  const char* name;
  void (*mark)(Bytes&);
};

class MarkedFile : public ::testing::TestWithParam<Mark> {};

TEST_P(MarkedFile, OpenRepairsItAtOnce) {
  InUseRig rig(GetParam().mark);
  rig.h.engine->OPEN(*rig.file);
  EXPECT_EQ(rig.h.core->error_code(), 0);
  EXPECT_TRUE(rig.file->fcb.is_open());
  EXPECT_TRUE(rig.clock->sleeps.empty());
  // Both marks are gone from disk, and nothing else changed.
  EXPECT_EQ(read_bytes(rig.path), rig.clean);
  rig.h.engine->CLOSE(*rig.file);
  rig.h.engine->SET(*rig.file);
  EXPECT_EQ(rig.h.core->error_code(), 0);
  EXPECT_TRUE(rig.clock->sleeps.empty());
}

TEST_P(MarkedFile, SetWaitsInOneSecondStepsAndShowsTheStopPromptOnCtrlBreak) {
  InUseRig rig(GetParam().mark);
  rig.keys("\r\r");  // Enter at the stop prompt goes on; one key stays typed ahead
  rig.clock->on_sleep = [&](int n) {
    if (n == 2) {
      EXPECT_NE(rig.renderer().note.find(rig.path), std::string::npos) << rig.renderer().note;
    }
    if (n == 3) platform::signal_flags().ctrl_break = 1;
    if (n == 4) rig.other_program_ends();
  };
  rig.h.engine->SET(*rig.file);
  EXPECT_EQ(rig.h.core->error_code(), 0);
  EXPECT_TRUE(rig.file->fcb.is_open());
  EXPECT_EQ(rig.clock->sleeps, (std::vector<int>{100, 100, 100, 100}));
  EXPECT_EQ(rig.renderer().note, "");  // the note goes with the wait
  EXPECT_GT(rig.renderer().notes, 0);
  // The stop prompt took one Enter.
  auto& keys = *rig.h.platform->keys;
  EXPECT_EQ(keys.read_key(0), platform::bios::enter);
  EXPECT_TRUE(keys.input_ended());
}

// The mark cleared by a program outside this system's file services (the
// file's owner on another machine, a repair tool): the wait reads the
// header from the disk each second, not from what its open read ahead.
TEST_P(MarkedFile, SetGoesOnWhenAProgramOutsideClearsTheMarkOnDisk) {
  InUseRig rig(GetParam().mark);
  rig.keys("\r");  // keys can still come, so the wait goes on
  rig.clock->on_sleep = [&](int n) {
    if (n != 3) return;
    int fd = ::open(rig.path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, rig.clean.data(), DataHeader::size, 0), static_cast<ssize_t>(DataHeader::size));
    ::close(fd);
  };
  rig.h.engine->SET(*rig.file);
  EXPECT_EQ(rig.h.core->error_code(), 0);
  EXPECT_TRUE(rig.file->fcb.is_open());
  EXPECT_EQ(rig.clock->sleeps, (std::vector<int>{100, 100, 100}));
  rig.h.engine->NEXT(*rig.file);
  EXPECT_EQ(rig.h.core->error_code(), 0);
  EXPECT_EQ(rig.file->fcb.current, 1u);
}

TEST_P(MarkedFile, AWaitThatNoKeyCanEndEndsTheProgramAsAtTheStopPrompt) {
  InUseRig rig(GetParam().mark);  // no keys: the input has ended
  try {
    rig.h.engine->SET(*rig.file);
    ADD_FAILURE() << "SET returned";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.exit_code, 70);
    EXPECT_NE(e.message.find(rig.path + " is marked in use"), std::string::npos) << e.message;
  }
  EXPECT_TRUE(rig.clock->sleeps.empty());
}

INSTANTIATE_TEST_SUITE_P(All, MarkedFile,
                         ::testing::Values(Mark{"InUseBit", set_in_use}, Mark{"RecoveryMarker", set_recovery},
                                           Mark{"Both",
                                                [](Bytes& b) {
                                                  set_in_use(b);
                                                  set_recovery(b);
                                                }}),
                         [](const auto& p) { return std::string(p.param.name); });

// Another program of this system holding a file open, denying all, until
// `end` (or the object's end).
class OtherProgram {
 public:
  explicit OtherProgram(const std::string& path) {
    if (::pipe(ready_) != 0 || ::pipe(done_) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      auto p = platform::Platform::headless();
      char c = p->files.open(path, 0x12) >= 0 ? 'y' : 'n';
      (void)!::write(ready_[1], &c, 1);
      (void)!::read(done_[0], &c, 1);
      ::_exit(0);
    }
    char c = 0;
    holds = ::read(ready_[0], &c, 1) == 1 && c == 'y';
  }
  ~OtherProgram() {
    end();
    for (int fd : {ready_[0], ready_[1], done_[0], done_[1]}) ::close(fd);
  }
  void end() {
    if (pid_ <= 0) return;
    (void)!::write(done_[1], "x", 1);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  bool holds = false;

 private:
  int ready_[2]{-1, -1}, done_[2]{-1, -1};
  pid_t pid_ = -1;
};

TEST(MarkedFile, ExplicitOpenWaitsWhileAnotherProgramHoldsItsLog) {
  InUseRig rig(set_in_use);
  write_bytes(rig.h.path("SMALL.LOG"), testing::FileLog("C:\\KT\\TRANS.TLG").bytes);
  OtherProgram other(rig.h.path("SMALL.LOG"));
  ASSERT_TRUE(other.holds);
  rig.keys("x");
  rig.clock->on_sleep = [&](int n) {
    if (n == 2) other.end();
  };
  rig.h.engine->OPEN(*rig.file);
  EXPECT_EQ(rig.h.core->error_code(), 0);
  EXPECT_EQ(rig.clock->sleeps.size(), 2u);
  EXPECT_EQ(read_bytes(rig.path), rig.clean);
  // The main log it names is gone: the per-file log stays.
  EXPECT_TRUE(testing::exists(rig.h.path("SMALL.LOG")));
}

TEST(MarkedFile, ExplicitOpenWaitsWhileAnotherProgramHoldsTheMainLog) {
  InUseRig rig(set_in_use);
  write_bytes(rig.h.path("SMALL.LOG"), testing::FileLog("C:\\KT\\TRANS.TLG").bytes);
  write_bytes(rig.h.path("TRANS.TLG"), testing::main_log({{1, 0, "C:\\KT\\SMALL.DAT"}}));
  OtherProgram other(rig.h.path("TRANS.TLG"));  // its transaction is still open
  ASSERT_TRUE(other.holds);
  rig.keys("x");
  rig.clock->on_sleep = [&](int n) {
    if (n == 3) other.end();
  };
  rig.h.engine->OPEN(*rig.file);
  EXPECT_EQ(rig.h.core->error_code(), 0);
  EXPECT_EQ(rig.clock->sleeps.size(), 3u);
  EXPECT_EQ(read_bytes(rig.path), rig.clean);
  EXPECT_FALSE(testing::exists(rig.h.path("SMALL.LOG")));
  EXPECT_FALSE(testing::exists(rig.h.path("TRANS.TLG")));
}

TEST(HeaderLock, IsRefusedWhileAnotherOpenHoldsIt) {
  Harness h;
  auto f = h.file(testing::small_decl(), "SMALL");
  h.engine->CREATE(*f);
  auto& dos = h.core->dos();
  int other = dos.open(h.path("SMALL.DAT"), 0x42);
  ASSERT_GE(other, 0);
  HeaderLock lock(*h.core);
  ASSERT_EQ(lock.try_lock(other, 1), 1);
  EXPECT_EQ(lock.try_lock(f->fcb.handle, 5), 0);
  lock.unlock(other);
  lock.take(f->fcb);
  EXPECT_TRUE(f->fcb.holds_lock);
  EXPECT_EQ(lock.try_lock(other, 1), 0);
  lock.release(f->fcb);
  EXPECT_FALSE(f->fcb.holds_lock);
  EXPECT_EQ(lock.try_lock(other, 1), 1);
  lock.unlock(other);
  dos.close(other);
}

struct ModeCase {
  int dos_major;
  std::uint8_t default_mode, read_only, shared, log;
};

TEST(SharingModes, AreChosenByTheDosVersion) {
  for (const ModeCase& c : {ModeCase{2, 0x02, 0x00, 0x02, 0x02}, ModeCase{3, 0x22, 0x20, 0x42, 0x12},
                            ModeCase{5, 0x22, 0x20, 0x42, 0x12}}) {
    SCOPED_TRACE(c.dos_major);
    auto p = platform::Platform::headless();
    p->machine.dos_major = c.dos_major;
    Core core(*p, ProgramInfo::uplift67());
    OpenFileTable table;
    FileIo io(core, table);
    EXPECT_EQ(io.default_mode(), c.default_mode);
    EXPECT_EQ(io.read_only_mode(), c.read_only);
    EXPECT_EQ(io.shared_mode(), c.shared);
    EXPECT_EQ(io.log_mode(), c.log);
  }
}

TEST(RecordIoFailure, ADiskThatFillsDuringAddHaltsWithFiveAndThePath) {
  Harness h;
  auto f = h.file(testing::small_decl(), "SMALL");
  h.engine->CREATE(*f);
  std::uintmax_t size = std::filesystem::file_size(h.path("SMALL.DAT"));
  // The file may grow by 3 bytes more: the record's write is cut short.
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &old);
  rlimit was{};
  ::getrlimit(RLIMIT_FSIZE, &was);
  rlimit small = was;
  small.rlim_cur = static_cast<rlim_t>(size + 3);
  ::setrlimit(RLIMIT_FSIZE, &small);
  testing::Halt halt = halt_of([&] { h.engine->ADD(*f); });
  ::setrlimit(RLIMIT_FSIZE, &was);
  ::sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_EQ(halt.code, 5);
  EXPECT_EQ(halt.text, h.path("SMALL.DAT") + " :5");
}

TEST(RecordIoFailure, UnderDos2TheTextIsThePathAlone) {
  Harness h;
  h.platform->machine.dos_major = 2;
  auto f = h.file(testing::small_decl(), "SMALL");
  h.engine->CREATE(*f);
  h.core->dos().close(f->fcb.handle);
  testing::Halt halt = halt_of([&] { h.engine->ADD(*f); });
  EXPECT_EQ(halt.code, 6);
  EXPECT_EQ(halt.text, h.path("SMALL.DAT"));
}

}  // namespace
}  // namespace kt::files
