// Where a file reading in key order stands in the key it follows: a copy of
// the leaf being walked, its node number and the index of the current entry;
// `moved` is set when an added entry changed that leaf, so the position must
// be located again. Held in the file control block; the key tree walks it in
// place.
#pragma once

#include <cstdint>

#include "files/key_format.h"

namespace kt::files {

struct KeyWalk {
  NodeBuffer leaf{};
  std::uint32_t node = 0;
  std::uint32_t index = 0;
  bool moved = false;
};

}  // namespace kt::files
