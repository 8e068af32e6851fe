// A run time with the file engine and this key engine on a headless
// platform, in a fresh temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "files/engine.h"
#include "keys/btree_keys.h"
#include "platform/platform.h"
#include "runtime/core/core.h"

namespace kt::keys::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Halt {
  int code = -1;
  std::string text;
};

inline Halt halt_of(const std::function<void()>& statement) {
  try {
    statement();
  } catch (const ProgramExit& e) {
    return {e.error_code, e.text};
  }
  return {};
}

class Run {
 public:
  Run() {
    char tmpl[] = "/tmp/ktXXXXXX";
    char* d = ::mkdtemp(tmpl);
    if (!d) throw std::runtime_error("mkdtemp");
    dir = d;
    platform = platform::Platform::headless();
    platform->clock = std::make_unique<platform::FixedClock>(platform::DateTime{2026, 12, 22, 10, 30, 15, 50});
    core = std::make_unique<Core>(*platform, ProgramInfo::uplift67());
    engine = std::make_unique<files::Engine>(*core);
    engine->set_key_engine(std::make_unique<BTreeKeys>(engine->key_files()));
  }
  ~Run() {
    try {
      engine->close_all();
    } catch (...) {
    }
    engine.reset();
    files_.clear();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  // A file variable named by the full path of `name`; it lives as long as
  // the run, as declarations live as long as the program.
  files::FileVar& file(files::FileDecl decl, const std::string& name) {
    files_.push_back(std::make_unique<files::FileVar>(std::move(decl), 200));
    files_.back()->set_name(path(name));
    return *files_.back();
  }
  BTreeKeys& keys() { return *static_cast<BTreeKeys*>(engine->key_engine()); }

  std::string dir;
  std::unique_ptr<platform::Platform> platform;
  std::unique_ptr<Core> core;
  std::unique_ptr<files::Engine> engine;

 private:
  std::vector<std::unique_ptr<files::FileVar>> files_;
};

}  // namespace kt::keys::testing
