// What a converter's framed window shows, row by row: the double-line frame
// with its separator rows and the fixed texts at their places.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace kt::testing {

struct TextAt {
  int row, col;
  std::string text;
};

inline std::vector<std::string> framed(int h, int w, const std::vector<int>& separators,
                                       const std::vector<TextAt>& texts) {
  const auto inner = static_cast<std::size_t>(w - 2);
  std::vector<std::string> rows;
  for (int r = 1; r <= h; ++r) {
    if (r == 1)
      rows.push_back('\xC9' + std::string(inner, '\xCD') + '\xBB');
    else if (r == h)
      rows.push_back('\xC8' + std::string(inner, '\xCD') + '\xBC');
    else if (std::find(separators.begin(), separators.end(), r) != separators.end())
      rows.push_back('\xC7' + std::string(inner, '\xC4') + '\xB6');
    else
      rows.push_back('\xBA' + std::string(inner, ' ') + '\xBA');
  }
  for (const auto& t : texts)
    rows[static_cast<std::size_t>(t.row - 1)].replace(static_cast<std::size_t>(t.col - 1), t.text.size(), t.text);
  return rows;
}

}  // namespace kt::testing
