// The signal handlers: they set flags, wake waits, and on a fatal signal put
// the terminal back before the process dies.
#include "platform/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace kt::platform {

namespace {

constexpr std::size_t max_cleanups = 4;

// What fatal signals and exit() must undo. Pointers cannot live in
// sig_atomic_t, so these are lock-free atomics, safe to read in a handler.
std::array<std::atomic<void (*)()>, max_cleanups>& cleanups() {
  static std::array<std::atomic<void (*)()>, max_cleanups> slots{};
  return slots;
}

void run_cleanups() {
  auto& slots = cleanups();
  for (std::size_t i = max_cleanups; i-- > 0;) {
    if (auto* f = slots[i].load()) f();
  }
}

void wake() {
  int fd = signal_flags().wake_write_fd;
  if (fd < 0) return;
  const char byte = 0;
  ssize_t ignored = ::write(fd, &byte, 1);  // a full pipe already wakes the wait
  (void)ignored;
}

void on_flag_signal(int sig) {
  const int saved_errno = errno;
  SignalFlags& f = signal_flags();
  switch (sig) {
    case SIGINT: f.ctrl_break = 1; break;
    case SIGTERM: f.terminate = 1; break;
    case SIGHUP: f.hangup = 1; break;
    case SIGCONT:
      f.resumed = 1;
      f.resume_count = f.resume_count + 1;
      break;
    case SIGWINCH:
      f.resized = 1;
      f.resize_count = f.resize_count + 1;
      break;
    default: break;
  }
  wake();
  errno = saved_errno;
}

// The suspend hooks, as the cleanups above.
struct SuspendHooks {
  std::atomic<void (*)()> give_back{nullptr};
  std::atomic<void (*)()> take_again{nullptr};
};

std::array<SuspendHooks, max_cleanups>& suspend_hooks() {
  static std::array<SuspendHooks, max_cleanups> slots{};
  return slots;
}

void on_suspend_signal(int);

void install_suspend_handler() {
  struct sigaction sa {};
  sa.sa_handler = on_suspend_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTSTP, &sa, nullptr);
}

// Gives the terminal back, stops as the default action would, and takes the
// terminal again once continued (fg). Where the stop is refused (a process
// group without a shell to come back to) the process simply goes on.
void on_suspend_signal(int) {
  const int saved_errno = errno;
  auto& slots = suspend_hooks();
  for (std::size_t i = max_cleanups; i-- > 0;) {
    if (auto* f = slots[i].give_back.load()) f();
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGTSTP, &dfl, nullptr);
  sigset_t tstp, before;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  ::raise(SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &tstp, &before);  // stops here until SIGCONT
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  install_suspend_handler();
  for (auto& slot : slots) {
    if (auto* f = slot.take_again.load()) f();
  }
  SignalFlags& flags = signal_flags();
  flags.suspend_count = flags.suspend_count + 1;
  wake();
  errno = saved_errno;
}

void install_suspend_unless_ignored() {
  struct sigaction old {};
  if (::sigaction(SIGTSTP, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
  install_suspend_handler();
}

void on_fatal_signal(int sig) {
  run_cleanups();
  // The handler was installed with SA_RESETHAND | SA_NODEFER: raising again
  // takes the default action (terminate, core dump) at once.
  ::raise(sig);
}

void install(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  ::sigaction(sig, &sa, nullptr);
}

void make_wake_pipe() {
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
  signal_flags().wake_read_fd = fds[0];
  signal_flags().wake_write_fd = fds[1];
}

constexpr std::array<int, 5> flag_signals = {SIGINT, SIGTERM, SIGHUP, SIGCONT, SIGWINCH};
constexpr std::array<int, 6> fatal_signals = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGQUIT};

}  // namespace

SignalFlags& signal_flags() {
  static SignalFlags flags;
  return flags;
}

void install_signal_handlers() {
  SignalFlags& f = signal_flags();
  if (f.installed) return;
  f.installed = 1;
  make_wake_pipe();
  for (int sig : flag_signals) install(sig, on_flag_signal, SA_RESTART);
  for (int sig : fatal_signals) install(sig, on_fatal_signal, SA_RESETHAND | SA_NODEFER);
  install(SIGPIPE, SIG_IGN, 0);
  // A write past the file-size limit fails (EFBIG), as on a full disk.
  install(SIGXFSZ, SIG_IGN, 0);
  install_suspend_unless_ignored();
  std::atexit(run_cleanups);
}

void set_suspend_hooks(void (*give_back)(), void (*take_again)()) {
  auto& slots = suspend_hooks();
  for (auto& s : slots) {
    if (s.give_back.load() == give_back && s.take_again.load() == take_again) return;
  }
  for (auto& s : slots) {
    if (s.give_back.load() == nullptr && s.take_again.load() == nullptr) {
      s.take_again.store(take_again);
      s.give_back.store(give_back);
      return;
    }
  }
}

void remove_suspend_hooks(void (*give_back)(), void (*take_again)()) {
  for (auto& s : suspend_hooks()) {
    if (s.give_back.load() == give_back && s.take_again.load() == take_again) {
      s.give_back.store(nullptr);
      s.take_again.store(nullptr);
    }
  }
}

void set_fatal_signal_cleanup(void (*cleanup)()) {
  auto& slots = cleanups();
  for (auto& s : slots) {
    if (s.load() == cleanup) return;
  }
  for (auto& s : slots) {
    void (*expected)() = nullptr;
    if (s.compare_exchange_strong(expected, cleanup)) return;
  }
}

void remove_fatal_signal_cleanup(void (*cleanup)()) {
  for (auto& s : cleanups()) {
    void (*expected)() = cleanup;
    s.compare_exchange_strong(expected, nullptr);
  }
}

void drain_signal_wakeups() {
  int fd = signal_flags().wake_read_fd;
  if (fd < 0) return;
  char buf[64];
  while (::read(fd, buf, sizeof buf) > 0) {
  }
}

}  // namespace kt::platform
