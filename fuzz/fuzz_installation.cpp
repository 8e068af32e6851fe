// Fuzz target: a whole installation (the profile, the data profile listing
// one census file, and that census file with its memo and six key files)
// with one of its files replaced by the fuzzer's bytes, read through every
// command of ktfile: schema, records and keys of the data file the replaced
// file belongs to, verify and
// check of the installation (check runs the converters' own checks before a
// run), and an export to SQLite and to GEDCOM outside it.
//
// The input is one byte that chooses the file (the files in name order) and
// the file's bytes. A command must end with exit code 0 or 1 (a fault found
// or a file that cannot be read) and leave no part of an export behind; an
// exception, a crash, a hang or a sanitizer report is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "converters/common/declarations_census.h"
#include "converters/common/declarations_profile.h"
#include "fuzz/fuzz_files.h"
#include "tools/ktfile/cli.h"

namespace {

namespace fs = std::filesystem;
using kt::fuzz::Bytes;

// The installation's files by name, in name order.
using Installation = std::map<std::string, Bytes>;

void put_text(kt::files::FileVar& f, const std::string& label, const std::string& text) {
  for (const auto& d : f.decl().fields)
    if (d.label == label)
      for (std::size_t i = 0; i < d.length; ++i)
        f.record[d.offset + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : ' ');
}

void add_files(Installation& inst, const kt::fuzz::Template& t) {
  for (const auto& [ext, bytes] : t.files) inst[t.base + ext] = bytes;
}

const Installation& installation() {
  static const Installation inst = [] {
    const auto& scratch = kt::fuzz::scratch();
    Installation all;
    add_files(all, kt::fuzz::make_template(scratch, kt::converters::PFS(), "PROFILE", 2));
    add_files(all, kt::fuzz::make_template(scratch, kt::converters::PRS(), "DATAPRO", 1,
                                           [](kt::files::FileVar& f, int n) {
                                             kt::fuzz::fill_record(f, n);
                                             put_text(f, "DATA_FILE", "CENSUS");
                                             put_text(f, "DESC", "Kings County 1880");
                                           }));
    add_files(all, kt::fuzz::make_template(scratch, kt::converters::CEN(), "CENSUS", 12));
    return all;
  }();
  return inst;
}

[[noreturn]] void finding(const std::string& what) {
  std::fprintf(stderr, "FINDING: %s\n", what.c_str());
  std::abort();
}

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One command of ktfile; its output is dropped.
void command(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  int code = 0;
  try {
    code = kt::ktfile::run_ktfile(args, out, err);
  } catch (const std::exception& e) {
    finding("ktfile " + args[0] + " threw " + e.what());
  }
  if (code != kt::ktfile::exit_ok && code != kt::ktfile::exit_fault)
    finding("ktfile " + args[0] + " ended with exit code " + std::to_string(code) + ": " + err.str());
}

// An export leaves its output whole or nothing: never a part of it.
void no_parts_left(const std::string& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find(".part") != std::string::npos)
      finding("an export left " + e.path().string() + " behind");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const Installation& inst = installation();
  if (const char* dir = std::getenv("KT_FUZZ_SEEDS")) {
    fs::create_directories(dir);
    std::uint8_t which = 0;
    for (const auto& [name, bytes] : inst) {
      Bytes seed{which++};
      seed.insert(seed.end(), bytes.begin(), bytes.end());
      write_file(std::string(dir) + "/" + name, seed);
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Installation& inst = installation();
  const auto& scratch = kt::fuzz::scratch();
  scratch.empty();
  const std::string dir = scratch.path() + "/INST";
  const std::string out = scratch.path() + "/OUT";
  fs::create_directories(dir);
  fs::create_directories(out);
  auto replaced = inst.begin();
  std::advance(replaced, data[0] % inst.size());
  for (const auto& [name, bytes] : inst)
    write_file(dir + "/" + name, name == replaced->first ? Bytes(data + 1, data + size) : bytes);

  // The data file of the file replaced: the others read as they always do.
  const std::string path = dir + "/" + replaced->first.substr(0, replaced->first.find('.')) + ".DAT";
  command({"schema", path});
  command({"records", path, "--deleted"});
  command({"keys", path});
  command({"verify", dir});
  command({"check", dir});
  command({"export", dir, "--sqlite", out + "/OUT.db"});
  command({"export", dir, "--gedcom", out + "/OUT.ged"});
  no_parts_left(out);
  // The sessions enter the installation's directory.
  std::error_code ec;
  fs::current_path(scratch.path(), ec);
  return 0;
}
