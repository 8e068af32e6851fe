// The terminal renderer: the display drawn through ncursesw on standard
// output. Input never goes through the library; the keyboard reads standard
// input itself.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/terminal_text.h"
#include "platform/display.h"
#include "platform/signals.h"
#include "platform/terminal_check.h"
#include "platform/terminal_glyphs.h"

#define NCURSES_NOMACROS 1
#include <ncursesw/curses.h>

namespace kt::platform {

namespace {

using std::chrono::steady_clock;

// About thirty frames a second while the program works.
constexpr std::chrono::milliseconds frame_interval{33};

// What a fatal signal must write and set to leave the full-screen mode: the
// terminal's own strings for plain attributes, a normal cursor and the end of
// the alternate screen, and the modes the terminal had before. A signal
// handler can reach nothing else, so this one record is kept outside any
// object.
struct FatalRestore {
  char bytes[256] = {};
  volatile std::sig_atomic_t length = 0;
  volatile std::sig_atomic_t fd = STDOUT_FILENO;
  termios modes{};
  volatile std::sig_atomic_t armed = 0;
};

FatalRestore& fatal_restore() {
  static FatalRestore r;
  return r;
}

void restore_terminal_after_fatal_signal() {
  FatalRestore& r = fatal_restore();
  if (!r.armed) return;
  r.armed = 0;
  if (r.length > 0) {
    ssize_t ignored = ::write(r.fd, r.bytes, static_cast<std::size_t>(r.length));
    (void)ignored;
  }
  ::tcsetattr(r.fd, TCSANOW, &r.modes);
}

// Suspending: the same bytes and modes, kept armed for the next time.
void give_back_terminal_for_suspend() {
  FatalRestore& r = fatal_restore();
  if (!r.armed) return;
  if (r.length > 0) {
    ssize_t ignored = ::write(r.fd, r.bytes, static_cast<std::size_t>(r.length));
    (void)ignored;
  }
  ::tcsetattr(r.fd, TCSANOW, &r.modes);
}

bool has_string(const char* s) { return s != nullptr && s != reinterpret_cast<char*>(-1); }

void arm_fatal_restore(int fd, const termios& modes) {
  FatalRestore& r = fatal_restore();
  r.fd = fd;
  std::size_t n = 0;
  for (const char* cap : {"rmkx", "sgr0", "cnorm", "rmcup"}) {
    const char* s = ::tigetstr(cap);
    if (!has_string(s)) continue;
    std::size_t len = std::strlen(s);
    if (n + len > sizeof r.bytes) break;
    std::memcpy(r.bytes + n, s, len);
    n += len;
  }
  r.length = static_cast<std::sig_atomic_t>(n);
  r.modes = modes;
  r.armed = 1;
  set_fatal_signal_cleanup(restore_terminal_after_fatal_signal);
  set_suspend_hooks(give_back_terminal_for_suspend, nullptr);
}

void disarm_fatal_restore() {
  fatal_restore().armed = 0;
  remove_fatal_signal_cleanup(restore_terminal_after_fatal_signal);
  remove_suspend_hooks(give_back_terminal_for_suspend, nullptr);
}

bool locale_is_utf8() {
  const char* codeset = ::nl_langinfo(CODESET);
  return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// PC colour numbers (blue is 1, red 4) to the terminal's (red is 1, blue 4).
constexpr std::array<short, 8> pc_to_curses = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                               COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

enum class Colours { sixteen, eight, none };

// NO_COLOR set and not empty: the terminal's own colours only.
bool no_colour_asked() {
  const char* v = std::getenv("NO_COLOR");
  return v != nullptr && *v != '\0';
}

// Where the 25 by 80 picture sits in a larger terminal: in the middle.
int picture_offset(int terminal, int picture) { return terminal > picture ? (terminal - picture) / 2 : 0; }

// The colour pair of a foreground (0-15) and background (0-7). Pair 0 is the
// terminal's own colours, so 8 by 8 colours need 65 pairs; terminals with 64
// lack the last, grey on grey, which is drawn as black on grey instead (its
// text, invisible on the PC, as blanks).
short pair_of(int fg, int bg) { return static_cast<short>(1 + fg * 8 + bg); }

class TerminalRenderer final : public Renderer {
 public:
  TerminalRenderer(SCREEN* screen, std::FILE* out, bool own_out, const termios& saved);
  ~TerminalRenderer() override;
  TerminalRenderer(const TerminalRenderer&) = delete;
  TerminalRenderer& operator=(const TerminalRenderer&) = delete;

  void present(const Display& d, bool force) override;
  void bell() override;
  void suspend() override;
  void resume() override;
  void detach() override;
  bool too_small() const override { return small_; }

 private:
  void choose_colours();
  void react_to_signals();
  void take_screen_again();
  void resize();
  void draw_cell(int row, int col, Cell c);
  void show_cursor(const Display& d, int rows, int cols);
  void repaint_all();
  void draw_size_message();
  void draw_status(int row, const std::string& line);

  SCREEN* screen_;
  std::FILE* out_;
  bool own_out_;  // the controlling terminal, opened for drawing
  int fd_;
  termios saved_;
  bool utf8_;
  Colours colours_ = Colours::none;
  bool suspended_ = false;
  bool detached_ = false;
  bool given_back_ = false;  // at a hang-up, to a terminal still there
  bool valid_ = false;  // shown_ is what the terminal shows
  std::array<Cell, display_rows * display_cols> shown_{};
  std::uint64_t shown_generation_ = 0;
  steady_clock::time_point last_frame_{};
  std::sig_atomic_t seen_resumes_;
  std::sig_atomic_t seen_resizes_;
  int cursor_shown_ = -1;  // -1 unknown, 0 hidden, 1 shown
  bool small_ = false;     // the size message is shown instead of the display
  std::string shown_status_;
  int status_row_ = -1;    // the terminal row the progress line is on, -1 none
  int top_ = 0, left_ = 0; // where the picture's first cell is drawn
  TerminalGlyphs glyphs_;
};

TerminalRenderer::TerminalRenderer(SCREEN* screen, std::FILE* out, bool own_out, const termios& saved)
    : screen_(screen),
      out_(out),
      own_out_(own_out),
      fd_(::fileno(out)),
      saved_(saved),
      utf8_(locale_is_utf8()),
      seen_resumes_(signal_flags().resume_count),
      seen_resizes_(signal_flags().resize_count),
      glyphs_(utf8_) {
  ::leaveok(stdscr, FALSE);
  ::scrollok(stdscr, FALSE);
  ::idlok(stdscr, FALSE);
  // The keypad in application mode while the program runs, so that keypad
  // Enter arrives as its own sequence (SS3 M); the library takes it back out
  // of that mode whenever it gives the terminal back.
  ::keypad(stdscr, TRUE);
  choose_colours();
  arm_fatal_restore(fd_, saved_);
}

TerminalRenderer::~TerminalRenderer() {
  disarm_fatal_restore();
  if (!detached_) {  // when the terminal is gone there is nothing to give back
    if (!suspended_) ::endwin();
    ::delscreen(screen_);
    ::tcsetattr(fd_, TCSANOW, &saved_);
  } else if (given_back_) {
    // Given back at the hang-up: the modes again, after the keyboard's.
    ::tcsetattr(fd_, TCSANOW, &saved_);
  }
  if (own_out_) std::fclose(out_);
}

void TerminalRenderer::choose_colours() {
  if (no_colour_asked() || !::has_colors() || ::start_color() == ERR) return;
  int fg_count = 0;
  if (COLORS >= 16 && COLOR_PAIRS >= 1 + 16 * 8) {
    colours_ = Colours::sixteen;
    fg_count = 16;
  } else if (COLORS >= 8 && COLOR_PAIRS >= 8 * 8) {
    colours_ = Colours::eight;  // bright foregrounds as bold
    fg_count = 8;
  } else {
    return;
  }
  for (int fg = 0; fg < fg_count; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      short pair = pair_of(fg, bg);
      if (pair >= COLOR_PAIRS) continue;
      ::init_pair(pair, static_cast<short>(pc_to_curses[fg & 7] + (fg & 8)), pc_to_curses[bg]);
    }
  }
}

void TerminalRenderer::draw_cell(int row, int col, Cell c) {
  const int fg = c.attr & 0x0F;
  const int bg = (c.attr >> 4) & 0x07;
  attr_t attrs = (c.attr & 0x80) ? A_BLINK : A_NORMAL;
  short pair = 0;
  switch (colours_) {
    case Colours::sixteen: pair = pair_of(fg, bg); break;
    case Colours::eight:
      if (fg & 8) attrs |= A_BOLD;
      pair = pair_of(fg & 7, bg);
      if (pair >= COLOR_PAIRS) {
        if (!(fg & 8)) c.ch = ' ';
        pair = pair_of(0, bg);
      }
      break;
    case Colours::none:
      // As on a monochrome display: a grey background is reverse video, a
      // bright foreground bold, everything else the terminal's own colours.
      if (bg == 7) attrs |= A_REVERSE;
      if (fg & 8) attrs |= A_BOLD;
      break;
  }
  if (utf8_) {
    wchar_t text[2] = {glyphs_.wide(c.ch), L'\0'};
    cchar_t cc;
    ::setcchar(&cc, text, attrs, pair, nullptr);
    ::mvwadd_wch(stdscr, row, col, &cc);
  } else {
    TerminalGlyphs::Narrow g = glyphs_.narrow(c.ch);
    chtype ch = g.acs ? NCURSES_ACS(g.ch) : static_cast<chtype>(static_cast<unsigned char>(g.ch));
    ::mvwaddch(stdscr, row, col, ch | attrs | static_cast<chtype>(COLOR_PAIR(pair)));
  }
}

void TerminalRenderer::show_cursor(const Display& d, int rows, int cols) {
  const bool visible = d.cursor_visible() && d.cursor_row() >= 0 && d.cursor_row() < rows &&
                       d.cursor_col() >= 0 && d.cursor_col() < cols;
  if (visible) ::wmove(stdscr, top_ + d.cursor_row(), left_ + d.cursor_col());
  const int want = visible ? 1 : 0;
  if (want != cursor_shown_) {
    ::curs_set(want);
    cursor_shown_ = want;
  }
}

void TerminalRenderer::repaint_all() {
  valid_ = false;
  cursor_shown_ = -1;
  ::clearok(curscr, TRUE);
}

// Back from a stop without the library having given the terminal back: the
// full-screen mode and the keypad mode again, the library's idea of the
// colours and the cursor made true (the suspension reset both), and a full
// repaint.
void TerminalRenderer::take_screen_again() {
  for (const char* cap : {"smcup", "smkx"}) {
    const char* str = ::tigetstr(cap);
    if (has_string(str)) ::putp(str);
  }
  ::vid_attr(A_NORMAL, 0, nullptr);
  ::curs_set(1);
  ::werase(stdscr);
  repaint_all();
}

void TerminalRenderer::resize() {
  winsize ws{};
  if (::ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    ::resizeterm(ws.ws_row, ws.ws_col);
  }
  repaint_all();
}

// Whether the terminal has gone away (its connection closed) without the
// hang-up signal reaching this process, as when the program is not in the
// terminal's foreground group or a parent takes the signal.
bool terminal_hung_up(int terminal = STDOUT_FILENO) {
  pollfd fd{terminal, POLLOUT, 0};
  return ::poll(&fd, 1, 0) > 0 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void TerminalRenderer::react_to_signals() {
  SignalFlags& f = signal_flags();
  if (f.hangup) {
    // Told to hang up while the terminal may still be there (a SIGHUP from
    // a process, not the terminal's end): it gets its modes and its screen
    // back at once, and nothing more is drawn.
    if (!detached_ && !suspended_ && !terminal_hung_up(fd_)) {
      ::endwin();
      ::tcsetattr(fd_, TCSANOW, &saved_);
      given_back_ = true;
    }
    detach();
    return;
  }
  if (f.resume_count != seen_resumes_) {
    seen_resumes_ = f.resume_count;
    // The terminal was given back (Ctrl+Z) or the shell wrote on it while we
    // were stopped: take it again and draw everything.
    if (!suspended_) take_screen_again();
  }
  if (f.resize_count != seen_resizes_) {
    seen_resizes_ = f.resize_count;
    if (!suspended_) resize();
  }
}

void TerminalRenderer::present(const Display& d, bool force) {
  react_to_signals();
  if (detached_ || suspended_) return;
  const bool status = has_status_source() || !note_text().empty() || !shown_status_.empty();
  if (valid_ && !status && d.generation() == shown_generation_) return;
  const auto now = steady_clock::now();
  if (valid_ && !force && now - last_frame_ < frame_interval) return;
  if (terminal_hung_up()) {
    // As after SIGHUP: nothing more is drawn and the keyboard is at its end.
    signal_flags().hangup = 1;
    detach();
    return;
  }
  if (LINES < least_terminal_rows || COLS < least_terminal_cols) {
    if (!small_ || !valid_) draw_size_message();
    small_ = true;
    valid_ = true;
    last_frame_ = now;
    return;
  }
  if (small_) {
    small_ = false;
    ::werase(stdscr);
    repaint_all();
  }
  const std::string line = status ? last_line() : std::string();
  if (valid_ && d.generation() == shown_generation_ && line == shown_status_) return;
  // The picture in the middle of a larger terminal; whatever a former size
  // left around it is wiped.
  const int top = picture_offset(LINES, display_rows);
  const int left = picture_offset(COLS, display_cols);
  if (top != top_ || left != left_) {
    top_ = top;
    left_ = left;
    ::werase(stdscr);
    status_row_ = -1;
    valid_ = false;
  }
  // The progress line takes the row just below the picture, or the
  // terminal's last row when there is none below it; a display row under it
  // (on a terminal of 24 or 25 rows) is drawn again once the line is gone.
  const int line_row = line.empty() ? -1 : std::min(top_ + display_rows, LINES - 1);
  if (line_row != status_row_) {
    if (status_row_ >= 0) {
      ::wmove(stdscr, status_row_, 0);
      ::wclrtoeol(stdscr);
    }
    valid_ = false;
  }
  const int rows = std::min(LINES - top_, display_rows);
  const int cols = std::min(COLS - left_, display_cols);
  for (int row = 0; row < rows; ++row) {
    if (top_ + row == line_row) continue;
    for (int col = 0; col < cols; ++col) {
      Cell c = d.at(row, col);
      Cell& shown = shown_[static_cast<std::size_t>(row * display_cols + col)];
      if (valid_ && shown == c) continue;
      draw_cell(top_ + row, left_ + col, c);
      shown = c;
    }
  }
  if (line_row >= 0) draw_status(line_row, line);
  status_row_ = line_row;
  shown_status_ = line;
  const int line_in_picture = line_row - top_;
  show_cursor(d, line_row >= 0 && line_in_picture < rows ? line_in_picture : rows, cols);
  ::wnoutrefresh(stdscr);
  ::doupdate();
  valid_ = true;
  shown_generation_ = d.generation();
  last_frame_ = now;
}

// The progress line in the terminal's own reverse video, whatever its
// colours, under the picture and as wide as it.
void TerminalRenderer::draw_status(int row, const std::string& line) {
  const int width = std::max(0, std::min(COLS - left_, display_cols));
  // The line names files as the product's files hold them (code page 437):
  // in the terminal's own characters, cut or filled to its width.
  std::string text;
  std::size_t shown = 0;
  for (const char c : terminal_text(line)) {
    const bool starts_character = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (starts_character && shown == static_cast<std::size_t>(width)) break;
    shown += starts_character ? 1 : 0;
    text += c;
  }
  text.append(static_cast<std::size_t>(width) - std::min(shown, static_cast<std::size_t>(width)), ' ');
  ::wattrset(stdscr, A_REVERSE);
  ::mvwaddnstr(stdscr, row, left_, text.c_str(), static_cast<int>(text.size()));
  ::wattrset(stdscr, A_NORMAL);
}

// In a terminal too small for the windows: what size it must have, in words
// wrapped to its width, in the middle of it.
void TerminalRenderer::draw_size_message() {
  char what[400];
  std::snprintf(what, sizeof what,
                "This terminal is %d columns by %d rows. The program needs at least %d columns by %d rows: "
                "make the window larger and its screen comes back. A conversion under way goes on meanwhile. "
                "Ctrl+C and then Esc stop the program.",
                COLS, LINES, least_terminal_cols, least_terminal_rows);
  std::vector<std::string> wrapped;
  std::string current, word;
  const std::size_t width = COLS > 2 ? static_cast<std::size_t>(COLS - 2) : 1;
  auto flush_word = [&] {
    if (word.empty()) return;
    if (!current.empty() && current.size() + 1 + word.size() > width) {
      wrapped.push_back(current);
      current.clear();
    }
    current += (current.empty() ? "" : " ") + word;
    word.clear();
  };
  for (const char* p = what; *p; ++p) {
    if (*p == ' ') flush_word();
    else word += *p;
  }
  flush_word();
  if (!current.empty()) wrapped.push_back(current);
  ::wattrset(stdscr, A_NORMAL);
  ::werase(stdscr);
  int row = std::max(0, (LINES - static_cast<int>(wrapped.size())) / 2);
  for (const auto& l : wrapped) {
    if (row >= LINES) break;
    ::mvwaddnstr(stdscr, row++, std::max(0, (COLS - static_cast<int>(l.size())) / 2), l.c_str(), COLS);
  }
  if (cursor_shown_ != 0) {
    ::curs_set(0);
    cursor_shown_ = 0;
  }
  ::wnoutrefresh(stdscr);
  ::doupdate();
  shown_status_.clear();
  status_row_ = -1;
}

void TerminalRenderer::bell() {
  if (detached_ || suspended_) return;
  ::beep();
}

void TerminalRenderer::suspend() {
  if (detached_ || suspended_) return;
  ::endwin();
  ::tcsetattr(fd_, TCSANOW, &saved_);
  suspended_ = true;
}

void TerminalRenderer::resume() {
  if (detached_ || !suspended_) return;
  suspended_ = false;
  ::doupdate();  // back from endwin: program modes, alternate screen
  repaint_all();
}

void TerminalRenderer::detach() {
  if (detached_) return;
  detached_ = true;
  disarm_fatal_restore();
}

}  // namespace

std::unique_ptr<Renderer> make_terminal_renderer() {
  // Standard output when it is a terminal; otherwise the controlling terminal
  // when the keys come from it, so that nobody answers a screen they cannot see.
  std::FILE* out = nullptr;
  bool own_out = false;
  if (::isatty(STDOUT_FILENO)) {
    out = stdout;
  } else if (::isatty(STDIN_FILENO)) {
    const int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 && (out = ::fdopen(fd, "w")) == nullptr) ::close(fd);
    own_out = out != nullptr;
  }
  if (out == nullptr) return std::make_unique<HeadlessRenderer>();
  auto headless = [&] {
    if (own_out) std::fclose(out);
    return std::make_unique<HeadlessRenderer>();
  };
  const int fd = ::fileno(out);
  // A terminal that terminfo does not know, or one that cannot place the
  // cursor: draw nothing, as for a pipe.
  if (!terminal_cursor_problem(fd).empty()) return headless();
  // Our handlers first: the library then leaves SIGINT, SIGTERM and SIGWINCH to us.
  install_signal_handlers();
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) return headless();
  std::setlocale(LC_CTYPE, "");
  SCREEN* screen = ::newterm(nullptr, out, stdin);
  if (screen == nullptr) {
    ::tcsetattr(fd, TCSANOW, &saved);
    return headless();
  }
  ::set_term(screen);
  return std::make_unique<TerminalRenderer>(screen, out, own_out, saved);
}

}  // namespace kt::platform
