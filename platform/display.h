// The text display: 25 rows by 80 columns of cells (a code page 437 character
// and an attribute byte), the video memory every screen statement reads and
// writes, and the renderers that show it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kt::platform {

inline constexpr int display_rows = 25;
inline constexpr int display_cols = 80;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// Rows and columns count from 0 here; the run time's screens count from 1
// and translate.
class Display {
 public:
  // Cells whose contents a statement has changed but left to be written (a
  // counter counted on every record): written out at the latest when the
  // display is next read or changed, and so before any renderer draws them.
  class Deferred {
   public:
    virtual void write_out() = 0;

   protected:
    ~Deferred() = default;
  };

  Display();
  // A copy is a picture of the cells as they stand: the deferred ones
  // written out first, none deferred in the copy.
  Display(const Display& other);
  Display& operator=(const Display& other);
  const Cell& at(int row, int col) const {
    settle();
    return cells_[index(row, col)];
  }
  void put(int row, int col, Cell c);
  void put_char(int row, int col, std::uint8_t ch, std::uint8_t attr) { put(row, col, Cell{ch, attr}); }
  // Fill the rectangle [top,bottom] x [left,right] (inclusive) with one cell.
  void fill(int top, int left, int bottom, int right, Cell c);
  // Write text from (row, col) in one attribute, clipped at the right edge.
  void write_text(int row, int col, const std::string& text, std::uint8_t attr);
  // Scroll the rectangle up one line, the bottom line blanked in attr.
  void scroll_up(int top, int left, int bottom, int right, std::uint8_t attr);

  void set_cursor(int row, int col);
  void set_cursor_visible(bool v);
  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }
  bool cursor_visible() const { return cursor_visible_; }
  void set_border(std::uint8_t colour) { border_ = colour; }
  std::uint8_t border() const { return border_; }

  // Incremented on every change; renderers compare it to skip idle frames.
  std::uint64_t generation() const { return generation_; }

  // Takes `d` as the deferred cells, writing out any others first.
  void defer(Deferred& d);
  // Drops `d` without writing it out (its owner goes away).
  void forget(const Deferred& d);
  // The deferred cells changed: the display counts as changed.
  void touch() { ++generation_; }
  // Writes out the deferred cells now.
  void settle() const {
    if (deferred_) write_deferred();
  }
  // The characters of one row (0-based) as a byte string of 80 characters.
  std::string row_text(int row) const;
  // The whole display as 25 lines of UTF-8 text (code page 437 translated),
  // each of 80 characters and ending in a newline.
  std::string picture() const;

 private:
  static int index(int row, int col) { return row * display_cols + col; }
  std::array<Cell, display_rows * display_cols> cells_{};
  int cursor_row_ = 0;
  int cursor_col_ = 0;
  bool cursor_visible_ = false;
  std::uint8_t border_ = 0;
  std::uint64_t generation_ = 0;
  mutable Deferred* deferred_ = nullptr;

  void write_deferred() const;
};

// Code page 437 to Unicode, for all 256 codes (0 shows as a blank).
char32_t cp437_to_unicode(std::uint8_t ch);
std::string cp437_to_utf8(std::uint8_t ch);
// The code page 437 character that shows the code point (for keys typed on a
// UTF-8 terminal); nothing when the code page has none. Never gives 0.
std::optional<std::uint8_t> unicode_to_cp437(char32_t cp);
// A code point as UTF-8 bytes.
void append_utf8(std::string& out, char32_t cp);

// Shows the display somewhere. `present` is called when the program waits for
// a key or a tone (force = true) and during long work (force = false: the
// renderer throttles itself to about thirty frames a second).
class Renderer {
 public:
  virtual ~Renderer() = default;
  virtual void present(const Display& d, bool force) = 0;
  virtual void bell() = 0;
  // Give the terminal back (endwin and saved modes) / take it again after SIGCONT.
  virtual void suspend() {}
  virtual void resume() {}
  // Stop drawing for good (SIGHUP: the terminal went away).
  virtual void detach() {}

  // The progress line: a line of plain text on the terminal's last row, below
  // the product's windows (which never use the display's last row). `source`
  // gives its text each time a frame is drawn, so it is asked at most at the
  // frame rate; an empty text shows nothing there.
  void set_status_source(std::function<std::string()> source) { status_source_ = std::move(source); }
  bool has_status_source() const { return static_cast<bool>(status_source_); }
  std::string status_text() const { return status_source_ ? status_source_() : std::string(); }

  // A plain line for the user on the terminal's last line, outside the
  // program's windows, shown from the next present on in place of the
  // progress line; "" takes it away.
  virtual void set_note(const std::string& text) { note_ = text; }
  const std::string& note_text() const { return note_; }

  // What the last line shows: the note, else the progress line.
  std::string last_line() const { return note_.empty() ? status_text() : note_; }

  // True while the terminal is smaller than the programs need (80 by 24): it
  // shows how large it must be instead of the display, and of the keys only
  // Esc is taken.
  virtual bool too_small() const { return false; }

 private:
  std::function<std::string()> status_source_;
  std::string note_;
};

// A note on the last line for as long as this lives; the note shown before
// comes back after. With no renderer, or an empty text, nothing changes.
class ScopedNote {
 public:
  ScopedNote(Renderer* renderer, const std::string& text) : renderer_(text.empty() ? nullptr : renderer) {
    if (!renderer_) return;
    before_ = renderer_->note_text();
    renderer_->set_note(text);
  }
  ~ScopedNote() {
    if (renderer_) renderer_->set_note(before_);
  }
  ScopedNote(const ScopedNote&) = delete;
  ScopedNote& operator=(const ScopedNote&) = delete;

 private:
  Renderer* renderer_;
  std::string before_;
};

// The smallest terminal the programs' windows fit in.
inline constexpr int least_terminal_rows = 24;
inline constexpr int least_terminal_cols = 80;

// For tests and for runs whose output is not a terminal: draws nothing,
// counts bells.
class HeadlessRenderer final : public Renderer {
 public:
  void present(const Display&, bool) override { ++presents; }
  void bell() override { ++bells; }
  void set_note(const std::string& text) override {
    Renderer::set_note(text);
    note = text;
    if (!text.empty()) ++notes;
  }
  int presents = 0;
  int bells = 0;
  std::string note;  // the note shown now
  int notes = 0;     // notes set
};

// Draws through ncursesw on standard output when it is a terminal, else on
// the controlling terminal (/dev/tty) when the keys come from one. Falls back
// to drawing nothing when there is no terminal to draw on, or terminfo does
// not know it or it cannot place the cursor.
std::unique_ptr<Renderer> make_terminal_renderer();

// Why the keys' terminal cannot show the screens (TERM unset, "dumb", not in
// terminfo, or without cursor addressing), as a sentence for standard error;
// empty when it can, or when the keys do not come from a terminal.
std::string terminal_problem();

}  // namespace kt::platform
