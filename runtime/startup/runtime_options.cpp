/*
 * Turns the command-line slots and two environment variables into a set of run-time options. It
 * starts from the defaults in RunTimeOptions and changes a field when its slot or variable says
 * so. Where both exist, the variable is read first, so the slot has the last word.
 */
#include "runtime/startup/runtime_options.h"

#include <cctype>

namespace kt::startup {

namespace {

// The first character of a slot, 0 for an empty slot.
char first_of(const CommandLine& cl, Slot s) {
  const std::string& v = cl.slot(s);
  return v.empty() ? '\0' : v[0];
}

// The blank stands for a slot that a switch named without a value, so it has the same effect as
// the letter.
bool is_blank_or(char c, char letter) { return c == ' ' || c == letter || c == std::tolower(letter); }
bool is_yes(char c) { return c == 'Y' || c == 'y'; }

// The leading decimal digits of a text (blanks before them skipped), as atol.
long decimal_of(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  long n = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    n = n * 10 + (s[i] - '0');
    // Stopping here also keeps n from overflowing: it was at most 100000 before the last digit, so
    // it cannot pass 1000009.
    if (n > 100000) break;  // beyond the maximum interval either way
  }
  return n;
}

}  // namespace

RunTimeOptions read_run_time_options(const CommandLine& cl, const Environment& env) {
  RunTimeOptions o;
  // A slot without leading digits gives 0, which leaves blanking off.
  if (!cl.slot(Slot::V).empty()) o.blank_minutes = decimal_of(cl.slot(Slot::V));

  if (const char b = first_of(cl, Slot::B)) {
    if (is_blank_or(b, 'N')) o.sound = false;
    else if (is_yes(b)) o.sound = true;
  }
  // Unlike B and L, another character here sets the option to false; the M and C slots work the
  // same way.
  if (const char e = first_of(cl, Slot::E)) o.enhanced_keyboard = e == ' ' || is_yes(e);

  if (env.has("NOLOCKS")) o.lock_handling = false;
  if (const char l = first_of(cl, Slot::L)) {
    // L=Y turns lock handling back on even when NOLOCKS is set.
    if (is_blank_or(l, 'N')) o.lock_handling = false;
    else if (is_yes(l)) o.lock_handling = true;
  }
  if (const char s = first_of(cl, Slot::S)) {
    if (is_blank_or(s, 'N')) o.halt_pause = false;
  }
  if (const char m = first_of(cl, Slot::M)) o.stop_on_math_errors = m == ' ' || is_yes(m);
  if (const char c = first_of(cl, Slot::C)) o.no_break_stop = c == ' ' || is_yes(c);

  if (const auto vid = env.get("VRDVID"); vid && !vid->empty() && is_yes((*vid)[0])) o.fast_display = true;
  if (const char f = first_of(cl, Slot::F)) {
    // The slot can switch this on but not off, so F=N does not undo VRDVID.
    if (f == ' ' || is_yes(f)) o.fast_display = true;
  }
  return o;
}

}  // namespace kt::startup
