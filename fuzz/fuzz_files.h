// What the file fuzz targets share: a scratch directory for the whole run
// (in memory where /dev/shm is there), small well-formed files of the
// product's declarations made once through the engine, and a round of file
// statements over a copy of them with one file replaced by the fuzzer's
// bytes, on a fresh run time.
//
// A malformed file must end each statement in the error state or in a halt,
// with a code of the error table (1 to 73): an internal error, any other
// exception, a crash, a hang or a sanitizer report is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/declaration.h"
#include "files/file_var.h"
#include "runtime/program/program.h"

namespace kt::fuzz {

using Bytes = std::vector<std::uint8_t>;

// A directory that lives as long as the target runs.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::string& path() const { return path_; }
  // Removes every entry of the directory.
  void empty() const;

 private:
  std::string path_;
};

// The files of one data file (data, memo and key files) by extension
// (".DAT", ".MEM", ".K01", ...).
struct Template {
  files::FileDecl decl;
  std::string base;  // file name without extension
  std::map<std::string, Bytes> files;
};

// Fills the record buffer (and memo) of record n before its ADD.
using Filler = std::function<void(files::FileVar&, int n)>;
// The filler of every template: every field blank, then the record's number
// in each text field, so that keys differ from record to record; remarks
// where the file has a memo.
void fill_record(files::FileVar& f, int n);

// Makes `records` records of the declaration through the engine (each with
// remarks where the file has a memo, its keys kept by ADD) and keeps the
// files' bytes.
Template make_template(const Scratch& scratch, files::FileDecl decl, const std::string& base, int records,
                       const Filler& fill = fill_record);

// The well-formed files every target starts from: the profile (PFS), the
// data profile (PRS, two keys) and a version-6 census file (CEN, memo and
// six keys).
const std::vector<Template>& templates(const Scratch& scratch);

// The target's scratch directory, made once for the process.
const Scratch& scratch();
// The census file's template (the one with a memo file), of scratch().
const Template& census_with_memo();

// What a round does with the file once the files are laid out.
enum class Round {
  read,        // OPEN, RECORDS, record order, every key's order, ADD, CLOSE
  read_build,  // the same with BUILD of every key before the ADD
};

// What a round lays out besides the template's files: some of them replaced
// (by extension) and files of their own (by name).
struct Layout {
  std::map<std::string, Bytes> replaced;
  std::map<std::string, Bytes> extra;
};

// Lays out the template's files in the scratch directory as `layout` says
// and runs the round on a fresh run time, after `prepare` (when given) has
// had the run time. Aborts on a finding.
void run_round(const Scratch& scratch, const Template& t, const Layout& layout, Round round,
               const std::function<void(Program&)>& prepare = {});
// The same with the one file of extension `ext` replaced by `bytes`.
void run_round(const Scratch& scratch, const Template& t, std::string_view ext, std::span<const std::uint8_t> bytes,
               Round round);

// Writes the template's file of extension `ext` as a seed (KT_FUZZ_SEEDS
// names a directory): how the repository's seed corpus is made.
void write_seed_if_asked(const Template& t, std::string_view ext, std::string_view name,
                         std::span<const std::uint8_t> prefix = {});

}  // namespace kt::fuzz
