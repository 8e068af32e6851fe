// A run time for file engine tests: the composed run time on a headless
// platform with a fixed clock, in a fresh temporary directory of short DOS
// names.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "files/data_format.h"
#include "files/engine.h"
#include "files/file_var.h"
#include "platform/platform.h"
#include "runtime/core/core.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_program.h"

namespace kt::files::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const std::string& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline bool exists(const std::string& path) { return std::filesystem::exists(path); }

// The halt a statement ends in: its code and text.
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

// The composed run time in a scratch directory; `core` and `engine` are the
// program's.
class Harness {
 public:
  explicit Harness(ProgramInfo info = ProgramInfo::uplift67())
      : run_(info), dir(scratch_.path()), platform(run_.platform.get()), clock(run_.clock),
        core(&run_.program.core), engine(&run_.program.engine) {
    core->set_dump_path(path("VORDANE.DMP"));  // halts report in the scratch directory
  }
  ~Harness() {
    try {
      engine->close_all();
    } catch (...) {
    }
  }

  std::string path(const std::string& name) const { return scratch_.path(name); }
  // A file variable named by the full path of `name` in the directory. It
  // lives as long as the harness, as declarations live as long as a program.
  FileVar* file(FileDecl decl, const std::string& name) {
    files_.push_back(std::make_unique<FileVar>(std::move(decl), 200));
    files_.back()->set_name(path(name));
    return files_.back().get();
  }
  Program& program() { return run_.program; }

 private:
  kt::testing::ScratchDir scratch_{"kf"};
  kt::testing::TestProgram run_;

 public:
  std::string dir;
  platform::Platform* platform;
  platform::FixedClock* clock;
  Core* core;
  Engine* engine;

 private:
  std::vector<std::unique_ptr<FileVar>> files_;
};

// A small declaration: two text fields (8 and 4 bytes), no keys.
inline FileDecl small_decl(std::uint16_t attributes = fattr::create) {
  FileDecl d;
  d.prefix = "TST";
  d.attributes = attributes;
  d.fields = {{ftype::string, "NAME", 0, 8}, {ftype::string, "CODE", 8, 4}};
  return d;
}

// A data file image built slot by slot: the header from the declaration,
// then each slot's status, link and data.
struct Slot {
  std::uint8_t status;
  std::uint32_t link;
  std::string data;  // padded with spaces to the data length
};

inline Bytes data_file_image(const FileDecl& decl, const std::vector<Slot>& slots,
                             const std::function<void(DataHeader&)>& tweak = {}) {
  DataHeader h;
  h.attributes = decl.attributes;
  h.key_count = static_cast<std::uint8_t>(decl.keys.size());
  h.record_count = static_cast<std::uint32_t>(slots.size());
  for (const auto& s : slots)
    if (s.status & record::status_deleted) ++h.deleted_count;
  h.field_count = static_cast<std::uint16_t>(decl.fields.size());
  h.record_length = decl.record_length();
  h.data_offset = data_offset_of(decl);
  h.last_record = static_cast<std::uint32_t>(slots.size());
  h.first_record = slots.empty() ? 0 : 1;
  h.prefix = decl.prefix;
  h.memo_length = decl.memo_length.value_or(0);
  if (tweak) tweak(h);
  Bytes out(DataHeader::size);
  h.encode(out);
  Bytes area = descriptor_area(decl);
  out.insert(out.end(), area.begin(), area.end());
  for (const auto& s : slots) {
    out.push_back(s.status);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>((s.link >> (8 * i)) & 0xFF));
    for (std::size_t i = 0; i < decl.data_length(); ++i)
      out.push_back(i < s.data.size() ? static_cast<std::uint8_t>(s.data[i]) : std::uint8_t{' '});
  }
  return out;
}

inline std::string text_of(std::span<const std::uint8_t> record, std::size_t at, std::size_t n) {
  return std::string(record.begin() + static_cast<long>(at), record.begin() + static_cast<long>(at + n));
}

}  // namespace kt::files::testing
