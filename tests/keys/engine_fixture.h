// A run time with the file engine and this key engine on a headless
// platform, in a fresh temporary directory: the file engine's test harness,
// whose program's key engine is this one.
#pragma once

#include <string>

#include "tests/files/harness.h"

namespace kt::keys::testing {

using files::testing::Bytes;
using files::testing::Halt;
using files::testing::halt_of;
using files::testing::read_bytes;

class Run : public files::testing::Harness {
 public:
  // A file variable named by the full path of `name`; it lives as long as
  // the run, as declarations live as long as the program.
  files::FileVar& file(files::FileDecl decl, const std::string& name) {
    return *Harness::file(std::move(decl), name);
  }
  BTreeKeys& keys() { return program().key_engine; }
};

}  // namespace kt::keys::testing
