// The DOS command line: the command tail split into arguments and the
// arguments put into the nine option slots X, V, B, E, L, S, M, C and F.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kt::startup {

inline constexpr std::string_view slot_letters = "XVBELSMCF";
inline constexpr std::size_t slot_count = 9;
inline constexpr std::size_t slot_width = 78;
inline constexpr std::size_t max_arguments = 18;
inline constexpr std::string_view too_many_arguments = "\r\nToo many arguments on the command line!\r\n";

enum class Slot { X, V, B, E, L, S, M, C, F };

struct CommandLine {
  // Each slot: empty when no argument named it, a single blank when a switch
  // named it without a value, else the value (at most 78 characters).
  std::array<std::string, slot_count> slots{};
  // The position (1 to 9) of the last slot that is not empty; 0 for none.
  int count = 0;

  const std::string& slot(Slot s) const { return slots[static_cast<std::size_t>(s)]; }
};

// The command tail DOS would have passed for these arguments: joined by
// blanks, an argument holding a blank wrapped in double quotes (as it was
// quoted to the shell), so that it stays one argument.
std::string command_tail(const std::vector<std::string>& args);

// Splits a command tail: control characters count as blanks; blanks separate
// arguments; a comma ends an argument, and a comma with no argument before it
// yields an empty argument; an argument that begins with a double quote runs
// to the next double quote, blanks and commas included, without the quotes.
std::vector<std::string> split_command_tail(std::string_view tail);

// "/" followed by slot letters only (either case): a switch group.
bool is_switch_group(std::string_view argument);

// A slot letter (either case), "=" and a value: "S=N", "x=C:/KT".
bool is_letter_value(std::string_view argument);

// Fills the slots: switch groups ("/" and slot letters) set their slots to a
// blank; letter=value sets that slot; the other arguments fill the slots still
// unnamed, in slot order. Nothing when there are more than 18 arguments.
std::optional<CommandLine> parse_command_line(const std::vector<std::string>& arguments);

}  // namespace kt::startup
