// Keys from standard input: a terminal in raw mode, or a pipe.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/keyboard.h"
#include "platform/signals.h"

namespace kt::platform {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The modes standard input had before raw mode, for a fatal signal or exit()
// to put back. Signal handlers can reach nothing else, so this one record is
// kept outside any object.
struct SavedModes {
  termios modes{};
  volatile std::sig_atomic_t armed = 0;
};

SavedModes& saved_modes() {
  static SavedModes s;
  return s;
}

void restore_saved_modes() {
  SavedModes& s = saved_modes();
  if (!s.armed) return;
  s.armed = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &s.modes);
}

// Raw input, but Ctrl+C still raises SIGINT; no other character makes a
// signal or is taken by the terminal. Output processing stays as it was.
termios raw_modes(const termios& cooked) {
  termios t = cooked;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  t.c_lflag |= ISIG;
  t.c_cc[VINTR] = 0x03;
  t.c_cc[VQUIT] = _POSIX_VDISABLE;
  t.c_cc[VSUSP] = _POSIX_VDISABLE;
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

 private:
  enum class Wait { input, timeout, interrupted };

  std::optional<KeyWord> take();
  std::optional<KeyWord> end_of_input();
  void ensure_raw();
  Wait wait(int timeout_ms);
  void read_some();
  void flush_lone_escape();
  int escape_wait_ms() const;

  bool tty_ = false;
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
    SavedModes& s = saved_modes();
    s.modes = cooked;
    s.armed = 1;
    set_fatal_signal_cleanup(restore_saved_modes);
    raw_ = raw_modes(cooked);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw_);
  }
}

StdinKeys::~StdinKeys() {
  if (!tty_) return;
  restore_saved_modes();
  remove_fatal_signal_cleanup(restore_saved_modes);
}

std::optional<KeyWord> StdinKeys::take() {
  auto p = decoder_.next_press();
  if (!p) return std::nullopt;
  shifts_ = p->shifts;
  ended_ = false;
  return p->word;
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
    decoder_.feed(buf, static_cast<std::size_t>(n));
    last_byte_ = steady_clock::now();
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
