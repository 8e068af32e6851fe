/*
 * Makes small sets of files through the engine once, keeps their bytes in memory, and lays them
 * out again for each round with some of them swapped for other bytes. A round drives one FileVar
 * on a new Program from OPEN to CLOSE, and its statements pass through step, which judges the code
 * each leaves behind. Making templates and running rounds both empty the same scratch directory,
 * so the two must not overlap.
 */
#include "fuzz/fuzz_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "converters/common/declarations_census.h"
#include "converters/common/declarations_profile.h"
#include "platform/platform.h"
#include "runtime/core/error_table.h"

namespace kt::fuzz {

namespace fs = std::filesystem;

namespace {

// The highest code of the error table: DOS errors and run-time errors.
constexpr int kLastTableCode = 73;
// How far a round follows a sequence: enough to walk the templates' files,
// and a bound on what a malformed count or chain can ask for.
constexpr int kSteps = 64;

// The scratch directory of the target, removed before a finding aborts.
std::string scratch_in_use;

// abort runs no destructors, so the directory that ~Scratch would remove is removed here. The
// error_code overload keeps a failed removal from throwing before the abort.
[[noreturn]] void finding(const std::string& what) {
  std::fprintf(stderr, "FINDING: %s\n", what.c_str());
  std::error_code ec;
  if (!scratch_in_use.empty()) fs::remove_all(scratch_in_use, ec);
  std::abort();
}

// Code 0, no error, passes as well: 0 and 73 are accepted, -1 and 74 are findings.
void check_code(int code, std::string_view where) {
  if (code < 0 || code > kLastTableCode)
    finding(std::string(where) + " ended with code " + std::to_string(code) + ", not one of the table's");
}

// Runs one statement; false once it halted (the round then ends).
bool step(Program& p, std::string_view where, const std::function<void()>& statement) {
  // Only ProgramExit counts as a proper halt. Any other exception passes through here and out of
  // run_round, so that the fuzzer sees it as a crash.
  try {
    statement();
  } catch (const ProgramExit& e) {
    check_code(e.error_code, where);
    return false;
  }
  // A statement that ends in the error state still gives true; the caller looks at error_code()
  // where an error should stop it.
  check_code(p.core.error_code(), where);
  return true;
}

void write_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The fixed clock gives every run the same time, so that an input that led to a finding can be
// replayed under the same conditions.
std::unique_ptr<platform::Platform> quiet_platform() {
  auto p = platform::Platform::headless();
  p->clock = std::make_unique<platform::FixedClock>(platform::DateTime{1999, 12, 31, 23, 59, 58, 0});
  return p;
}

}  // namespace

// Text is cut to the field: record 12 gives R12X, or R12 in a field of three bytes. Fields of
// other types become zero bytes, since the blanks set first are text. The remark's length varies
// with n: for n = 7, 259 % 150 gives 109 dots after 18 characters, 127 in all, cut to the memo's
// size.
void fill_record(files::FileVar& f, int n) {
  std::fill(f.record.begin(), f.record.end(), std::uint8_t{' '});
  const std::string text = "R" + std::to_string(n) + "X";
  for (const auto& d : f.decl().fields) {
    if (d.type != files::ftype::string) {
      std::fill_n(f.record.begin() + d.offset, d.length, std::uint8_t{0});
      continue;
    }
    for (std::size_t i = 0; i < d.length && i < text.size(); ++i) f.record[d.offset + i] = static_cast<std::uint8_t>(text[i]);
  }
  if (f.has_memo()) {
    std::fill(f.memo.begin(), f.memo.end(), std::uint8_t{' '});
    const std::string remark = "Remark of record " + std::to_string(n) + std::string(static_cast<std::size_t>(n) * 37 % 150, '.');
    std::copy_n(remark.begin(), std::min(remark.size(), f.memo.size()), f.memo.begin());
  }
}

Scratch::Scratch() {
  std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : fs::temp_directory_path().string();
  std::string pattern = base + "/kf" + "XXXXXX";  // a short DOS name
  // mkdtemp writes the name it chose over the X's in pattern, so path_ is taken from it only
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch directory");
  path_ = pattern;
  scratch_in_use = path_;
}

Scratch::~Scratch() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// The directory itself stays, so path() remains valid from round to round.
void Scratch::empty() const {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(path_, ec)) fs::remove_all(e.path(), ec);
}

Template make_template(const Scratch& scratch, files::FileDecl decl, const std::string& base, int records,
                       const Filler& fill) {
  scratch.empty();
  auto platform = quiet_platform();
  Program p(*platform, ProgramInfo::uplift67());
  p.core.set_dump_path(scratch.path() + "/VORDANE.DMP");
  // The declaration is copied here before the next line moves it into the FileVar.
  Template t{decl, base, {}};
  files::FileVar f(std::move(decl), 200);
  f.set_name(scratch.path() + "/" + base);
  p.engine.CREATE(f);
  if (p.core.error_code() != 0)
    throw std::runtime_error("CREATE of a template failed: " + std::to_string(p.core.error_code()));
  for (int n = 1; n <= records; ++n) {
    fill(f, n);
    p.engine.ADD(f);
  }
  p.engine.CLOSE(f);
  for (const auto& e : fs::directory_iterator(scratch.path())) {
    const std::string name = e.path().filename().string();
    // Matches only names that start with the base and a dot, which leaves out the dump file. The
    // dot stays in the map key: CENSUS.K01 is kept under .K01.
    if (name.rfind(base + ".", 0) == 0) t.files[name.substr(base.size())] = read_file(e.path().string());
  }
  scratch.empty();
  return t;
}

// Only the first call uses its argument and makes the files; later calls return the same vector,
// so pointers to its elements stay good. The largest set has 30 records, below kSteps, so a walk
// over unchanged files can reach their end.
const std::vector<Template>& templates(const Scratch& scratch) {
  static const std::vector<Template> all = [&] {
    std::vector<Template> v;
    v.push_back(make_template(scratch, converters::PFS(), "PROFILE", 3));
    v.push_back(make_template(scratch, converters::PRS(), "DATAPRO", 30));
    v.push_back(make_template(scratch, converters::CEN(), "CENSUS", 24));
    return v;
  }();
  return all;
}

void run_round(const Scratch& scratch, const Template& t, std::string_view ext, std::span<const std::uint8_t> bytes,
               Round round) {
  Layout layout;
  layout.replaced[std::string(ext)] = Bytes(bytes.begin(), bytes.end());
  run_round(scratch, t, layout, round);
}

void run_round(const Scratch& scratch, const Template& t, const Layout& layout, Round round,
               const std::function<void(Program&)>& prepare) {
  scratch.empty();
  // Only extensions the template has are looked up, so a replacement under any other extension is
  // never written.
  for (const auto& [e, content] : t.files) {
    auto replaced = layout.replaced.find(e);
    write_file(scratch.path() + "/" + t.base + e, replaced != layout.replaced.end() ? replaced->second : content);
  }
  for (const auto& [name, content] : layout.extra) write_file(scratch.path() + "/" + name, content);
  auto platform = quiet_platform();
  Program p(*platform, ProgramInfo::uplift67());
  p.core.set_dump_path(scratch.path() + "/VORDANE.DMP");
  if (prepare) prepare(p);
  files::FileVar f(t.decl, 200);
  f.set_name(scratch.path() + "/" + t.base);
  auto& engine = p.engine;

  // The lambda lets a halt or a failed OPEN leave the sequence early and still reach close_all
  // below.
  [&] {
    if (!step(p, "OPEN", [&] { engine.OPEN(f); }) || p.core.error_code() != 0) return;
    if (!step(p, "RECORDS", [&] { engine.RECORDS(f); })) return;
    if (!step(p, "SET", [&] { engine.SET(f); })) return;
    for (int i = 0; i < kSteps && !engine.END_OF_FILE(f); ++i) {
      if (!step(p, "NEXT", [&] { engine.NEXT(f); })) return;
      // An error ends this walk only; the key orders and the ADD are still tried.
      if (p.core.error_code() != 0) break;
    }
    for (std::size_t k = 0; k < f.keys.size(); ++k) {
      if (!step(p, "SET key", [&] { engine.SET_KEY(f, k); })) return;
      for (int i = 0; i < kSteps && !engine.END_OF_FILE(f); ++i) {
        if (!step(p, "NEXT by key", [&] { engine.NEXT(f); })) return;
        if (p.core.error_code() != 0) break;
      }
    }
    if (round == Round::read_build && !step(p, "BUILD", [&] { p.builder.BUILD(f); })) return;
    // The templates of 24 and 30 records already hold a record 7 with this content, so this ADD
    // brings key values that are there already; in the three-record profile they are new.
    fill_record(f, 7);
    if (!step(p, "ADD", [&] { engine.ADD(f); })) return;
    if (!f.keys.empty() && !step(p, "SET by key", [&] { engine.SET_BY_KEY(f, 0, 0); })) return;
    step(p, "CLOSE", [&] { engine.CLOSE(f); });
  }();
  // Must run while f is alive, because entries of the open-file table point to their FileVar.
  try {
    engine.close_all();
  } catch (const std::runtime_error&) {
    // A flush that failed at the end: reported on the exit path.
  }
}

// Does nothing when the variable is unset or the template lacks the extension. The prefix goes
// before the file's bytes for targets whose first input byte is a choice, such as the index of a
// key file.
void write_seed_if_asked(const Template& t, std::string_view ext, std::string_view name,
                         std::span<const std::uint8_t> prefix) {
  const char* dir = std::getenv("KT_FUZZ_SEEDS");
  if (dir == nullptr) return;
  auto it = t.files.find(std::string(ext));
  if (it == t.files.end()) return;
  Bytes seed(prefix.begin(), prefix.end());
  seed.insert(seed.end(), it->second.begin(), it->second.end());
  fs::create_directories(dir);
  write_file(std::string(dir) + "/" + std::string(name), seed);
}

const Scratch& scratch() {
  static const Scratch s;
  return s;
}

// Chosen by the presence of a .MEM file, not by name; traps if no template has one.
const Template& census_with_memo() {
  for (const auto& t : templates(scratch()))
    if (t.files.count(".MEM") != 0) return t;
  __builtin_trap();
}

}  // namespace kt::fuzz
