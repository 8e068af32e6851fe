// Keys from standard input: a terminal in raw mode, or a pipe.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/keyboard.h"
#include "platform/signals.h"
#include "platform/terminal_check.h"

namespace kt::platform {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The modes standard input had before raw mode and the raw modes, for a
// fatal signal, exit() and a suspension to put back and set again, and which
// of the terminal's key reports are switched on. Signal handlers can reach
// nothing else, so this one record is kept outside any object.
namespace report_bit {
constexpr std::sig_atomic_t other_keys = 1;         // xterm's modifyOtherKeys
constexpr std::sig_atomic_t keyboard_protocol = 2;  // the progressive keyboard protocol, pushed
}  // namespace report_bit

struct SavedModes {
  termios modes{};
  termios raw{};
  volatile std::sig_atomic_t armed = 0;
  volatile std::sig_atomic_t reporting = 0;  // report_bit
};

SavedModes& saved_modes() {
  static SavedModes s;
  return s;
}

void write_all(const char* bytes) {
  std::size_t n = std::strlen(bytes);
  while (n > 0) {
    const ssize_t k = ::write(STDIN_FILENO, bytes, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return;
    bytes += k;
    n -= static_cast<std::size_t>(k);
  }
}

// Modified keys: xterm's modifyOtherKeys at level 1 (Ctrl+Enter, Ctrl with a
// digit or a sign, and the like, as CSI 27;mod;code ~, while Ctrl with a
// letter keeps its control byte, so Ctrl+C and Ctrl+Z stay signals), and the
// keyboard protocol's disambiguation (CSI code;mod u) where the terminal
// answered that it knows it.
constexpr const char* other_keys_on = "\x1b[>4;1m";
constexpr const char* other_keys_off = "\x1b[>4m";
constexpr const char* protocol_push = "\x1b[>1u";
constexpr const char* protocol_pop = "\x1b[<u";
// The questions: the protocol's flags, the modifyOtherKeys level, and the
// device attributes, which every terminal answers.
constexpr const char* questions = "\x1b[?u\x1b[?4m\x1b[c";

void reporting_off() {
  SavedModes& s = saved_modes();
  const std::sig_atomic_t r = s.reporting;
  s.reporting = 0;
  if (r & report_bit::keyboard_protocol) write_all(protocol_pop);
  if (r & report_bit::other_keys) write_all(other_keys_off);
}

void restore_saved_modes() {
  SavedModes& s = saved_modes();
  if (!s.armed) return;
  s.armed = 0;
  reporting_off();
  ::tcsetattr(STDIN_FILENO, TCSANOW, &s.modes);
}

// Suspending: the terminal as it was, then back to raw mode once continued,
// with whatever was typed before and while stopped dropped.
void give_back_modes() {
  SavedModes& s = saved_modes();
  if (!s.armed) return;
  reporting_off();
  ::tcsetattr(STDIN_FILENO, TCSANOW, &s.modes);
}

void take_modes_again() {
  SavedModes& s = saved_modes();
  if (!s.armed) return;
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &s.raw);
}

// Raw input, but Ctrl+C still raises SIGINT and Ctrl+Z SIGTSTP; no other
// character makes a signal or is taken by the terminal. Output processing
// stays as it was.
termios raw_modes(const termios& cooked) {
  termios t = cooked;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  t.c_lflag |= ISIG;
  t.c_cc[VINTR] = 0x03;
  t.c_cc[VQUIT] = _POSIX_VDISABLE;
  t.c_cc[VSUSP] = 0x1A;
  t.c_cc[VLNEXT] = _POSIX_VDISABLE;
  t.c_cc[VDISCARD] = _POSIX_VDISABLE;
  t.c_cc[VSTART] = _POSIX_VDISABLE;
  t.c_cc[VSTOP] = _POSIX_VDISABLE;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

bool same_input_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_lflag == b.c_lflag && a.c_cc[VINTR] == b.c_cc[VINTR] &&
         a.c_cc[VQUIT] == b.c_cc[VQUIT] && a.c_cc[VSUSP] == b.c_cc[VSUSP] &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

class StdinKeys final : public KeySource {
 public:
  StdinKeys();
  ~StdinKeys() override;
  StdinKeys(const StdinKeys&) = delete;
  StdinKeys& operator=(const StdinKeys&) = delete;

  std::optional<KeyWord> read_key(int timeout_ms) override;
  bool key_ready() override;
  std::uint8_t shift_flags() const override { return shifts_; }
  bool ended() const override { return ended_; }
  bool input_ended() override;
  bool tells_ctrl_enter() override;
  void begin_wait() override;
  void end_wait() override;

 private:
  enum class Wait { input, timeout, interrupted };

  std::optional<KeyWord> take();
  std::optional<KeyWord> end_of_input();
  void ensure_raw();
  Wait wait(int timeout_ms);
  void read_some();
  void flush_lone_escape();
  int escape_wait_ms() const;
  void report_keys();
  void after_suspension();

  bool tty_ = false;
  bool reports_ = false;  // the terminal is one that can be asked to report keys
  bool asked_ = false;
  bool in_wait_ = false;
  std::sig_atomic_t seen_suspends_ = 0;
  bool at_end_ = false;
  bool ended_ = false;
  termios raw_{};
  KeyDecoder decoder_;
  std::uint8_t shifts_ = 0;
  steady_clock::time_point last_byte_{};
};

StdinKeys::StdinKeys() {
  termios cooked{};
  if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &cooked) == 0) {
    tty_ = true;
    // The Linux console reports no modified keys and takes some private
    // sequences for settings of its own: it is not asked.
    const char* term = std::getenv("TERM");
    reports_ = terminal_cursor_problem(STDIN_FILENO).empty() && term != nullptr && std::strncmp(term, "linux", 5) != 0;
    seen_suspends_ = signal_flags().suspend_count;
    raw_ = raw_modes(cooked);
    SavedModes& s = saved_modes();
    s.modes = cooked;
    s.raw = raw_;
    s.reporting = 0;
    s.armed = 1;
    set_fatal_signal_cleanup(restore_saved_modes);
    set_suspend_hooks(give_back_modes, take_modes_again);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw_);
  }
}

StdinKeys::~StdinKeys() {
  if (!tty_) return;
  restore_saved_modes();
  remove_suspend_hooks(give_back_modes, take_modes_again);
  remove_fatal_signal_cleanup(restore_saved_modes);
}

// Ctrl+C and Ctrl+Z are the terminal's signals. A terminal that reports keys
// in the general forms sends them as sequences: they act as the signals do.
constexpr KeyWord ctrl_c = 0x2E03;
constexpr KeyWord ctrl_z = 0x2C1A;

std::optional<KeyWord> StdinKeys::take() {
  for (;;) {
    after_suspension();
    auto p = decoder_.next_press();
    if (!p) return std::nullopt;
    if (tty_ && (p->word == ctrl_c || p->word == ctrl_z)) {
      ::raise(p->word == ctrl_c ? SIGINT : SIGTSTP);
      continue;
    }
    shifts_ = p->shifts;
    ended_ = false;
    return p->word;
  }
}

// Keys read before a suspension and not yet taken are dropped with the rest
// of what was typed before it; the key reports are asked for again.
void StdinKeys::after_suspension() {
  if (!tty_ || signal_flags().suspend_count == seen_suspends_) return;
  seen_suspends_ = signal_flags().suspend_count;
  decoder_.clear();
  if (in_wait_) report_keys();
}

void StdinKeys::report_keys() {
  if (!reports_) return;
  SavedModes& s = saved_modes();
  if (!(s.reporting & report_bit::other_keys)) {
    write_all(other_keys_on);
    s.reporting = s.reporting | report_bit::other_keys;
  }
  if (decoder_.replies().keyboard_protocol && !(s.reporting & report_bit::keyboard_protocol)) {
    write_all(protocol_push);
    s.reporting = s.reporting | report_bit::keyboard_protocol;
  }
  if (!asked_) {
    write_all(questions);
    asked_ = true;
  }
}

void StdinKeys::begin_wait() {
  in_wait_ = true;
  if (tty_) report_keys();
}

void StdinKeys::end_wait() {
  in_wait_ = false;
  if (tty_) reporting_off();
}

bool StdinKeys::tells_ctrl_enter() {
  if (!tty_) return true;
  // Answers still unread wait in the input.
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  if (!at_end_ && ::poll(&fd, 1, 0) > 0) read_some();
  const TerminalReplies& r = decoder_.replies();
  return r.other_keys >= 1 || r.keyboard_protocol || r.modified_keys;
}

std::optional<KeyWord> StdinKeys::end_of_input() {
  at_end_ = true;
  decoder_.flush_pending();
  if (auto k = take()) return k;
  shifts_ = 0;
  ended_ = true;
  return bios::esc;
}

// Raw mode again when something else (the shell after SIGCONT, the drawing
// library coming back) has changed the modes.
void StdinKeys::ensure_raw() {
  if (!tty_) return;
  termios now{};
  if (::tcgetattr(STDIN_FILENO, &now) != 0) return;
  if (!same_input_modes(now, raw_)) ::tcsetattr(STDIN_FILENO, TCSANOW, &raw_);
}

int StdinKeys::escape_wait_ms() const {
  auto due = last_byte_ + lone_esc_pause;
  auto left = std::chrono::duration_cast<milliseconds>(due - steady_clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

void StdinKeys::flush_lone_escape() {
  if (decoder_.pending() && steady_clock::now() >= last_byte_ + lone_esc_pause) decoder_.flush_pending();
}

StdinKeys::Wait StdinKeys::wait(int timeout_ms) {
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signal_flags().wake_read_fd, POLLIN, 0}};
  const nfds_t n = fds[1].fd >= 0 ? 2 : 1;
  timespec ts{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L};
  int r = ::ppoll(fds, n, timeout_ms < 0 ? nullptr : &ts, nullptr);
  if (r < 0) {
    if (errno == EINTR) return Wait::interrupted;
    at_end_ = true;
    return Wait::input;
  }
  if (n == 2 && (fds[1].revents & POLLIN)) {
    drain_signal_wakeups();
    return Wait::interrupted;
  }
  if (r == 0) return Wait::timeout;
  return Wait::input;
}

void StdinKeys::read_some() {
  std::uint8_t buf[256];
  ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
  if (n > 0) {
    const bool knew_protocol = decoder_.replies().keyboard_protocol;
    decoder_.feed(buf, static_cast<std::size_t>(n));
    last_byte_ = steady_clock::now();
    if (in_wait_ && !knew_protocol && decoder_.replies().keyboard_protocol) report_keys();
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    at_end_ = true;  // end of the pipe, or the terminal went away (EIO)
  }
}

bool StdinKeys::input_ended() {
  if (signal_flags().hangup) at_end_ = true;
  // A pipe's end is seen only by reading: take what is there without waiting
  // (keys read here wait in the decoder).
  for (int reads = 0; !at_end_ && !tty_ && reads < 16 && wait(0) == Wait::input; ++reads) {
    if (!at_end_) read_some();
  }
  return at_end_;
}

std::optional<KeyWord> StdinKeys::read_key(int timeout_ms) {
  if (auto k = take()) return k;
  if (signal_flags().hangup) at_end_ = true;
  if (at_end_) return end_of_input();
  ensure_raw();
  const auto deadline = steady_clock::now() + milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    int ms = -1;
    if (timeout_ms >= 0) {
      auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now()).count();
      ms = left < 0 ? 0 : static_cast<int>(left);
    }
    if (decoder_.pending()) {
      int esc_ms = escape_wait_ms();
      if (ms < 0 || esc_ms < ms) ms = esc_ms;
    }
    Wait w = wait(ms);
    if (w == Wait::interrupted) return std::nullopt;
    if (w == Wait::input && !at_end_) read_some();
    if (at_end_) return end_of_input();
    flush_lone_escape();
    if (auto k = take()) return k;
    if (w == Wait::timeout && timeout_ms >= 0 && steady_clock::now() >= deadline) return std::nullopt;
  }
}

bool StdinKeys::key_ready() {
  after_suspension();
  if (decoder_.has_key()) return true;
  if (signal_flags().hangup) at_end_ = true;
  if (at_end_) return true;
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  if (::poll(&fd, 1, 0) > 0) read_some();
  if (at_end_) return true;
  flush_lone_escape();
  return decoder_.has_key();
}

}  // namespace

std::unique_ptr<KeySource> make_stdin_keys() { return std::make_unique<StdinKeys>(); }

}  // namespace kt::platform
