// The open-screen stack and the screen statements: CLEAR_AREA, OPEN_SCREEN,
// CLOSE_SCREEN, SHOW_FIELDS, ACCEPT, CURRENT_FIELD, SELECT_FIELD, and the
// reading and writing of screen fields.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display.h"
#include "runtime/core/core.h"
#include "runtime/screens/colours.h"
#include "runtime/screens/keyboard.h"
#include "runtime/screens/placement.h"
#include "runtime/screens/screen_structure.h"
#include "runtime/screens/sound.h"
#include "runtime/values/descriptor.h"

namespace kt::screens {

// The attributes an element is drawn in once its screen is open.
struct ElementAttrs {
  std::uint8_t normal = 0x07;
  std::uint8_t highlight = 0x07;
};

// One record of the open-screen stack.
struct OpenScreen {
  const ScreenStructure* screen = nullptr;
  int top = 1;  // display row and column of the top-left cell, from 1
  int left = 1;
  int height = 0;
  int width = 0;
  std::uint8_t attr = 0x07;  // effective attribute
  bool saved = false;        // whole-display screens save nothing
  std::vector<platform::Cell> cells;  // the display cells under the screen
  std::vector<ElementAttrs> attrs;    // one per element
  int current_field = 0;
  int next_field = 0;
  values::ModuleId owner = values::global_module;  // the procedure module that opened it
};

// What the screens ask of the layers that use them.
struct ScreenHooks {
  // The procedure module current when a screen opens, recorded as its owner
  // (the global module when empty).
  std::function<values::ModuleId()> current_module{};
};

class Screens {
 public:
  Screens(Core& core, Colours& colours, Keyboard& keyboard, Sound& sound, ScreenHooks hooks = {});

  // CLEAR_AREA (row, column, rows, columns), each none meaning the default.
  void CLEAR_AREA(std::optional<int> row = {}, std::optional<int> col = {}, std::optional<int> rows = {},
                  std::optional<int> cols = {});
  const Window& window() const { return window_; }

  void OPEN_SCREEN(const ScreenStructure& s);
  // Acts only when `s` is the open screen.
  void CLOSE_SCREEN(const ScreenStructure& s);
  // Redraws fields first to last of the open screen from their variables.
  void SHOW_FIELDS(std::optional<int> first = {}, std::optional<int> last = {});

  void ACCEPT();
  int CURRENT_FIELD() const;
  void SELECT_FIELD(int n);

  // The stack.
  std::size_t depth() const { return stack_.size(); }
  const OpenScreen* open_screen() const { return stack_.empty() ? nullptr : &stack_.back(); }
  bool is_open(const ScreenStructure& s) const { return !stack_.empty() && stack_.back().screen == &s; }
  // Closes the open screen; 1008 when none is open.
  void close_top();
  // Closes, newest first, the screens above the given depth.
  void close_since(std::size_t depth);
  // Closes, newest first, the screens opened in this procedure module,
  // stopping at the first that another module opened.
  void close_owned_by(values::ModuleId owner);

  // Screen fields: element `element` of `s`, repetition `rep` (from 1).
  // Writing does nothing unless `s` is the open screen.
  bool field_position(const ScreenStructure& s, int element, int rep, int& row, int& col) const;
  bool write_field(const ScreenStructure& s, int element, int rep, std::string_view text);
  std::optional<std::string> read_field(const ScreenStructure& s, int element, int rep) const;
  bool write_number(const ScreenStructure& s, int element, int rep, double value);
  std::optional<double> read_number(const ScreenStructure& s, int element, int rep) const;

  // A line for the terminal's last row while a prompt field waits for its
  // key (how to type that key, say); none when it gives an empty text.
  std::function<std::string()> prompt_note;

  Colours& colours() { return colours_; }
  Keyboard& keyboard() { return keyboard_; }
  Sound& sound() { return sound_; }
  Core& core() { return core_; }
  platform::Display& display() { return core_.platform().display; }

  // Drawing helpers for the open screen (display rows and columns from 1),
  // clipped to the screen's rectangle. Character 0 leaves a cell unchanged
  // when `transparent`.
  void put_text(const OpenScreen& o, int row, int col, std::string_view text, std::uint8_t attr, bool transparent);
  // The display position of an element's repetition `rep` (from 1).
  void element_position(const OpenScreen& o, int element, int rep, int& row, int& col) const;
  int repetitions(const OpenScreen& o, int element) const;

 private:
  friend class ChoiceRun;
  void open_record(const ScreenStructure& s);
  void prepare(OpenScreen& o);
  void draw(OpenScreen& o);
  void draw_field_value(OpenScreen& o, int element);
  void restore(OpenScreen& o);
  enum class Outcome { complete, back };
  Outcome run_field(std::size_t index, int field);
  Outcome run_prompt(OpenScreen& o, int element);
  int input_field_from(const OpenScreen& o, int n) const;
  int input_field_before(const OpenScreen& o, int n) const;

  Core& core_;
  Colours& colours_;
  Keyboard& keyboard_;
  Sound& sound_;
  ScreenHooks hooks_;
  Window window_;
  std::vector<OpenScreen> stack_;
};

}  // namespace kt::screens
