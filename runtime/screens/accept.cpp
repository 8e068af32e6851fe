// ACCEPT over the input fields of the open screen, CURRENT_FIELD and
// SELECT_FIELD.
#include <string>

#include "runtime/screens/choice_field.h"
#include "runtime/screens/screens.h"

namespace kt::screens {

// Tries each field once, starting at n and wrapping, and gives the first one that takes input, or
// 0 when the screen has none. With 5 fields, n = 4 visits 4, 5, 1, 2, 3; n = 6, left behind by
// completing field 5, starts at 1.
int Screens::input_field_from(const OpenScreen& o, int n) const {
  const int count = o.screen->field_count();
  if (n < 1) n = 1;
  for (int k = 0; k < count; ++k) {
    // Past the last field the count starts again at the first.
    const int f = (n - 1 + k) % count + 1;
    if (o.screen->elements[static_cast<std::size_t>(o.screen->field_element(f))].is_input()) return f;
  }
  return 0;
}

// Unlike the forward search this one does not wrap: 0 tells ACCEPT that no input field precedes n.
int Screens::input_field_before(const OpenScreen& o, int n) const {
  for (int f = n - 1; f >= 1; --f) {
    const int e = o.screen->field_element(f);
    if (e >= 0 && o.screen->elements[static_cast<std::size_t>(e)].is_input()) return f;
  }
  return 0;
}

Screens::Outcome Screens::run_prompt(OpenScreen& o, int element) {
  const auto& e = o.screen->elements[static_cast<std::size_t>(element)];
  int row, col;
  element_position(o, element, 1, row, col);
  auto& d = display();
  const std::string text = e.shown_text();
  // Keep the cells under the text to put them back afterwards.
  std::vector<platform::Cell> under;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int c = col + static_cast<int>(i);
    // Positions off the display get a blank placeholder, so under[i] always belongs to character i
    // of the text.
    under.push_back(row >= 1 && row <= platform::display_rows && c >= 1 && c <= platform::display_cols
                        ? d.at(row - 1, c - 1)
                        : platform::Cell{});
  }
  put_text(o, row, col, text, o.attrs[static_cast<std::size_t>(element)].normal, true);
  KeyCode k = 0;
  {
    // The note lasts only as long as this block, so it ends before the covered cells are put back.
    const platform::ScopedNote note(core_.platform().renderer.get(), prompt_note ? prompt_note() : std::string());
    k = keyboard_.wait_key();
  }
  for (std::size_t i = 0; i < under.size(); ++i) {
    const int c = col + static_cast<int>(i);
    if (row >= o.top && row < o.top + o.height && c >= o.left && c < o.left + o.width)
      d.put(row - 1, c - 1, under[i]);
  }
  // Only Esc and Up go back; any other key completes the prompt.
  return (k == key::esc || k == key::up) ? Outcome::back : Outcome::complete;
}

Screens::Outcome Screens::run_field(std::size_t index, int field) {
  OpenScreen& o = stack_[index];
  const int element = o.screen->field_element(field);
  const auto& e = o.screen->elements[static_cast<std::size_t>(element)];
  switch (e.kind) {
    case ElementKind::choice_field:
      return ChoiceRun(*this, o, element).run() == ChoiceRun::Result::complete ? Outcome::complete : Outcome::back;
    case ElementKind::prompt_field:
      return run_prompt(o, element);
    default:
      // An entry stop completes at once, without reading a key.
      return Outcome::complete;
  }
}

// One call may run several fields: going back moves to the previous input field and runs it here,
// while completing a field returns with next_field one past it, where the next ACCEPT starts.
void Screens::ACCEPT() {
  keyboard_.check_not_idle();
  if (stack_.empty()) {
    core_.set_error(err::no_open_screen);
    return;
  }
  const std::size_t index = stack_.size() - 1;
  int field = input_field_from(stack_[index], stack_[index].next_field);
  if (field == 0) {
    stack_[index].current_field = 0;
    return;
  }
  for (;;) {
    const Outcome out = run_field(index, field);
    // The screen is looked up again by index after the field has run.
    OpenScreen& o = stack_[index];
    if (out == Outcome::complete) {
      o.current_field = field;
      o.next_field = field + 1;
      return;
    }
    const int previous = input_field_before(o, field);
    if (previous == 0) {
      // Nothing before the first field: return there, so the procedure sees
      // the key that left it.
      o.current_field = field;
      o.next_field = field;
      return;
    }
    field = previous;
  }
}

int Screens::CURRENT_FIELD() const { return stack_.empty() ? 0 : stack_.back().current_field; }

// The number is stored as given; the next ACCEPT brings it into range, so 0 acts as 1 and 7 on a
// screen of 5 fields starts at 2. Without an open screen nothing happens.
void Screens::SELECT_FIELD(int n) {
  if (!stack_.empty()) stack_.back().next_field = n;
}

}  // namespace kt::screens
