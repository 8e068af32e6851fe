/*
 * Turns program arguments into the nine option slots. command_tail joins arguments into one line,
 * split_command_tail cuts such a line into arguments, and parse_command_line sorts arguments into
 * slots. No state is kept between calls. A slot's number is its letter's position in slot_letters,
 * so that string, the Slot enum and the slots array must keep the same order.
 */
#include "runtime/startup/command_line.h"

namespace kt::startup {

namespace {

// Folds only ASCII a to z, so the locale plays no part: 'c' becomes 'C' and gives 7, while 'd'
// gives nothing.
std::optional<std::size_t> slot_of(char c) {
  const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  const auto pos = slot_letters.find(upper);
  if (pos == std::string_view::npos) return std::nullopt;
  return pos;
}

std::string cut(std::string_view value) { return std::string(value.substr(0, slot_width)); }

}  // namespace

// The value may be empty: "S=" passes, and parse_command_line then stores a single blank for it.
bool is_letter_value(std::string_view a) { return a.size() >= 2 && a[1] == '=' && slot_of(a[0]); }

bool is_switch_group(std::string_view a) {
  if (a.size() < 2 || a[0] != '/') return false;
  for (std::size_t i = 1; i < a.size(); ++i)
    if (!slot_of(a[i])) return false;
  return true;
}

std::string command_tail(const std::vector<std::string>& args) {
  std::string tail;
  for (const auto& a : args) {
    if (!tail.empty()) tail += ' ';
    // An argument that already holds a double quote is joined unwrapped, because
    // split_command_tail knows no escape for one.
    const bool quote = a.find(' ') != std::string::npos && a.find('"') == std::string::npos;
    if (quote) tail.push_back('"');
    tail.append(a);
    if (quote) tail.push_back('"');
  }
  return tail;
}

std::vector<std::string> split_command_tail(std::string_view raw) {
  std::string tail(raw);
  for (char& c : tail)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  std::vector<std::string> args;
  std::size_t i = 0;
  // Set when an argument has just ended at a blank: a comma after it (blanks
  // between) ends that argument rather than making an empty one.
  bool after_argument = false;
  while (i < tail.size()) {
    const char c = tail[i];
    if (c == ' ') {
      ++i;
      continue;
    }
    if (c == ',') {
      // "a,,b" gives "a", an empty argument and "b", but "a , b" gives only two, because the comma
      // still belongs to "a".
      if (!after_argument) args.emplace_back();
      after_argument = false;
      ++i;
      continue;
    }
    std::string arg;
    if (c == '"') {
      const std::size_t close = tail.find('"', i + 1);
      // A quote that is never closed runs to the end of the tail.
      const std::size_t end = close == std::string::npos ? tail.size() : close;
      arg = tail.substr(i + 1, end - i - 1);
      i = close == std::string::npos ? tail.size() : close + 1;
    } else {
      const std::size_t end = tail.find_first_of(" ,", i);
      arg = tail.substr(i, end == std::string::npos ? std::string::npos : end - i);
      i = end == std::string::npos ? tail.size() : end;
    }
    args.push_back(std::move(arg));
    after_argument = true;
    // A comma right after the argument ends it.
    if (i < tail.size() && tail[i] == ',') {
      after_argument = false;
      ++i;
    }
  }
  return args;
}

std::optional<CommandLine> parse_command_line(const std::vector<std::string>& arguments) {
  if (arguments.size() > max_arguments) return std::nullopt;
  CommandLine cl;
  // Kept apart from the slot texts because an empty positional argument uses up its slot yet
  // leaves the text empty.
  std::array<bool, slot_count> named{};
  // Positional arguments wait until all named slots are known: with "foo" before "X=1", "foo" goes
  // to V. The pointers refer into `arguments`, which outlives them.
  std::vector<const std::string*> positional;
  for (const auto& a : arguments) {
    if (is_switch_group(a)) {
      for (std::size_t i = 1; i < a.size(); ++i) {
        const std::size_t s = slot_of(a[i]).value_or(0);
        cl.slots[s].assign(1, ' ');
        named[s] = true;
      }
    } else if (is_letter_value(a)) {
      const std::size_t s = *slot_of(a[0]);
      const std::string value = cut(std::string_view(a).substr(2));
      if (value.empty()) cl.slots[s].assign(1, ' ');
      else cl.slots[s] = value;
      named[s] = true;
    } else {
      positional.push_back(&a);
    }
  }
  std::size_t next = 0;
  for (const std::string* a : positional) {
    while (next < slot_count && named[next]) ++next;
    // Positional arguments left over when no slot is free are dropped without a report.
    if (next == slot_count) break;
    cl.slots[next] = cut(*a);
    named[next] = true;
  }
  // Empty slots before the last filled one are counted too: "/C" alone gives 8.
  for (std::size_t s = 0; s < slot_count; ++s)
    if (!cl.slots[s].empty()) cl.count = static_cast<int>(s + 1);
  return cl;
}

}  // namespace kt::startup
