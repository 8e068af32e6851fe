// A choice field at work under ACCEPT: its items, the current one, and the
// keys that move between them, store one, or leave the field.
#pragma once

#include <optional>
#include <string_view>

#include "runtime/screens/screens.h"

namespace kt::screens {

class ChoiceRun {
 public:
  enum class Result { complete, back };

  ChoiceRun(Screens& screens, OpenScreen& open, int element);
  Result run();

 private:
  enum class Step { stay, complete, store, back };
  Step on_key(KeyCode key);
  void draw_item(std::size_t i, bool highlight);
  void show_cursor_on(std::size_t i);
  void store();
  bool blank(std::size_t i) const;
  // Moves: the next item in a direction, passing over blank items.
  std::optional<std::size_t> along_row(std::size_t from, int dir) const;
  std::optional<std::size_t> vertical(std::size_t from, int dir) const;
  std::optional<std::size_t> in_order(std::size_t from, int dir, bool wrap) const;
  std::optional<std::size_t> by_letter(KeyCode key) const;

  Screens& screens_;
  OpenScreen& open_;
  const ScreenElement& field_;
  ElementAttrs attrs_;
  std::size_t current_ = 0;
};

}  // namespace kt::screens
